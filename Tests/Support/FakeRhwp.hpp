#pragma once
// A stand-in for the HWP converter, placed in an Engines folder. It logs its
// arguments one per line and its pid, then acts as the mode file says:
// "" writes what each command promises, "nothing" exits 0 without writing,
// "fail" exits 1 after two lines on standard error, "slow" ignores SIGTERM and
// sleeps, "gate" counts the runs that overlap it.
#include "Support/TestSupport.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace KestTest {

struct FakeRhwp {
    std::filesystem::path program, log, pid, mode, outside, gate;

    void setMode(const std::string& value) const { std::ofstream(mode, std::ios::trunc) << value; }
};

inline FakeRhwp placeFakeRhwp(const std::filesystem::path& engines, const TempFolder& folder) {
    FakeRhwp fake{engines / "rhwp",     folder / "rhwp.log",   folder / "rhwp.pid",
                  folder / "rhwp.mode", folder / "secret.txt", folder / "gate"};
    std::filesystem::create_directories(engines);
    std::filesystem::create_directories(fake.gate);
    folder.write("secret.txt", "outside words");
    const std::string script = "#!/bin/sh\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " +
                               quoted(fake.log) +
                               "\n"
                               // Renamed into place, so a reader never sees the file before the pid is in it.
                               "echo $$ > " +
                               quoted(std::filesystem::path(fake.pid.string() + ".part")) + " && mv " +
                               quoted(std::filesystem::path(fake.pid.string() + ".part")) +
                               " " + quoted(fake.pid) +
                               "\n"
                               "mode=$(cat " +
                               quoted(fake.mode) +
                               " 2>/dev/null)\n"
                               "case \"$mode\" in\n"
                               "fail) echo 'first line' >&2; echo 'bad page 3' >&2; exit 1;;\n"
                               "nothing) exit 0;;\n"
                               "slow) trap '' TERM; sleep 30; exit 0;;\n"
                               "gate) touch " +
                               quoted(fake.gate) + "/$$; ls " + quoted(fake.gate) + " | wc -l >> " + quoted(fake.gate) +
                               ".counts; sleep 0.4; rm -f " + quoted(fake.gate) +
                               "/$$;;\n"
                               "esac\n"
                               "case \"$1\" in\n"
                               "export-pdf) printf '%%PDF-1.4 fake' > \"$4\";;\n"
                               "export-hwpx|convert|import-pdf) printf 'made by %s' \"$1\" > \"$3\";;\n"
                               "export-text) printf '\\n\\npage ten\\n\\n' > \"$4/page-10.txt\";"
                               " printf 'page two\\r\\n\\n' > \"$4/page-2.txt\"; echo log > \"$4/notes.log\";"
                               " ln -s " +
                               quoted(fake.outside) +
                               " \"$4/x.txt\";;\n"
                               "export-markdown) mkdir -p \"$4/.hidden\"; printf '# one\\n' > \"$4/Page1.md\";"
                               " printf '\\ntwo\\n' > \"$4/.hidden/page3.MD\";;\n"
                               "esac\n";
    std::filesystem::path written = folder.write("rhwp.sh", script);
    std::filesystem::copy_file(written, fake.program, std::filesystem::copy_options::overwrite_existing);
    ::chmod(fake.program.c_str(), 0700);
    return fake;
}

} // namespace KestTest
