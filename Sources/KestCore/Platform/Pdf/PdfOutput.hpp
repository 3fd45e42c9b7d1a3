#pragma once
// The one way the PDF layer puts a file on disk. qpdf's own file output
// leaves a failed last flush and close unreported, so a full disk gave a cut
// file that looked written; here every write, the sync and the close are
// checked, and the file gets its name only once it is whole.
#include "KestCore/Platform/Files/FileIO.hpp"

#include <functional>

class QPDF;
class QPDFJob;
class QPDFWriter;

namespace KestCore::PdfOutput {

// How the written file comes to its name. `replacing`: renamed there from a
// temporary beside it, over what was there; `ifFree`: the same, but a taken
// name fails with EEXIST; `straight`: written under the name itself, with no
// temporary and no rename, for a new file in a job's own work folder that is
// moved on before it is placed (a kill may leave it half-written there alone).
enum class Arrival { replacing, ifFree, straight };

// Writes `q` to `to`, set up by `settings` first. A failed write, sync or
// close throws FileError with its errno (a full disk is ENOSPC), whatever
// qpdf made of it on the way. On any failure nothing is at `to` that was not
// there before, and no temporary is left. `whenPlaced` leaves the sync to
// whoever places the file.
void write(QPDF& q, const fs::path& to, const std::function<void(QPDFWriter&)>& settings = {},
           FileIO::Durability durability = FileIO::Durability::synced, Arrival arrival = Arrival::replacing);

// The same for a job whose output file is "-": what it saves is written to `to`.
// Returns the job's exit code; its logger is the layer's quiet one.
int run(QPDFJob& job, const fs::path& to, FileIO::Durability durability = FileIO::Durability::synced);

} // namespace KestCore::PdfOutput
