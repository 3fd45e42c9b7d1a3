// test-label: dataengine
#include "KestCore/Engines/Docs/Data/DocSequence.hpp"

#include "DataPeers.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

using Records = std::vector<DocSequenceRecord>;

// Gives the error message, or "read" when the text was accepted, so that an unexpected success is
// reported as a mismatch.
std::string failure(std::string_view text, std::string_view format) {
    try {
        DocSequence::read(text, format);
    } catch (const DocError& error) {
        return error.message();
    }
    return "read";
}

// Binary mode keeps the line ends as given. The stream closes on return, so a program started next
// sees the whole file.
void writeFile(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

} // namespace

TEST(DocSequence, ReadsTheThreeFormats) {
    struct Case {
        const char* what;
        const char* format;
        std::string text;
        Records records;
    };
    // Strict names take ten characters, so "Homo_sapiens ACGT" splits into Homo_sapie and nsACGT,
    // and the short row is kept. In the rotation case a is full at once, so GT goes to b, CG to c
    // and T to c again. Lengths count characters: in bytes, 다 would already exceed 2 and the 라
    // after it would be lost. An unquoted it''s keeps both apostrophes, since doubling has a
    // meaning just inside quotes.
    const Case cases[] = {
        {"fasta header kept whole, comments and leading lines dropped",
         "fasta",
         "junk\n;comment\n> seq one desc \nAC GT\r\nTT\r>b\n",
         {{"seq one desc", "ACGTTT"}, {"b", ""}}},
        {"phylip relaxed and interleaved; a full alignment ignores the rest",
         "phy",
         " 2 8\na  ACGT\nb  ACGT\nACGT\nACGT\nGGGG\n",
         {{"a", "ACGTACGT"}, {"b", "ACGTACGT"}}},
        {"phylip strict names",
         "phy",
         "2 8\nHomo_sapieACGTACGT\nHomo_sapiens ACGT\n",
         {{"Homo_sapie", "ACGTACGT"}, {"Homo_sapie", "nsACGT"}}},
        {"phylip rotation skips the records already full",
         "phy",
         "3 4\na ACGT\nb AC\nc A\nGT\nCG\nT\n",
         {{"a", "ACGT"}, {"b", "ACGT"}, {"c", "ACGT"}}},
        {"nexus comments, quotes, interleaving by name, the closing semicolon",
         "nex",
         "#NEXUS\nBEGIN DATA;\nDIMENSIONS NTAX=2 NCHAR=8;\nMATRIX\n'Homo sapiens' AC[x]GT\nit''s AC\n"
         "'Homo sapiens' ACGT\nit''s GT;\nlater TTTT\n",
         {{"Homo sapiens", "ACGTACGT"}, {"it''s", "ACGT"}}},
        {"nexus first row on the matrix line; names starting matrix read whole",
         "nex",
         "matrix a AC\nmatrixb GT\n;",
         {{"a", "AC"}, {"matrixb", "GT"}}},
        {"hangul counts as characters for phylip lengths",
         "phy",
         "2 2\n가 가나\n나 다\n라\n",
         {{"가", "가나"}, {"나", "다라"}}},
    };
    // The label is printed on a mismatch, as the texts are hard to tell apart.
    for (const Case& c : cases) EXPECT_EQ(DocSequence::read(c.text, c.format), c.records) << c.what;

    // Two messages split the failures. A first line whose count is zero or not a number means no
    // header, while a blank text, or a good header with no rows, means no sequences.
    const std::string noSequences = "서열을 찾지 못했어요.", noHeader = "PHYLIP 머리줄(서열 수, 길이)이 없어요.";
    EXPECT_EQ(failure("", "fasta"), noSequences);
    EXPECT_EQ(failure("ACGT\n", "fasta"), noSequences);
    EXPECT_EQ(failure("#NEXUS\nBEGIN DATA;\n", "nex"), noSequences);
    EXPECT_EQ(failure("\n  \n", "phy"), noSequences);
    EXPECT_EQ(failure("0 8\na ACGT\n", "phy"), noHeader);
    EXPECT_EQ(failure("x 8\na ACGT\n", "phy"), noHeader);
    EXPECT_EQ(failure("2 8\n", "phy"), noSequences);
    // The format argument decides how the text is read: good FASTA passed as gb yields no records.
    EXPECT_EQ(failure(">a\nAC\n", "gb"), noSequences);
}

TEST(DocSequence, WritesPaddedAlignmentsAndReadsThemBack) {
    // The lengths differ and the names hold a space and an apostrophe, so padding and name
    // escaping both come into play.
    const Records records{{"seq one desc", "ACGTA"}, {"it's", "ACG"}};
    EXPECT_EQ(DocSequence::write(records, "fasta"), ">seq one desc\nACGTA\n>it's\nACG\n");
    // PHYLIP splits names from sequences at white space, so spaces in a name become underscores.
    // Names are padded to the longest, and ACG is filled with gaps to the length 5 given in the
    // header.
    EXPECT_EQ(DocSequence::write(records, "phy"), " 2 5\nseq_one_desc ACGTA\nit's         ACG--\n");
    EXPECT_EQ(DocSequence::write(records, "nex"),
              "#NEXUS\n\nBEGIN DATA;\n  DIMENSIONS NTAX=2 NCHAR=5;\n  FORMAT DATATYPE=DNA MISSING=? GAP=-;\n"
              "  MATRIX\n    'seq one desc'  ACGTA\n    'it''s'         ACG--\n  ;\nEND;\n");
    // Quoting brings both names back unchanged, but the padding stays: ACG returns as ACG--, as
    // nothing in the file marks which gaps were added.
    EXPECT_EQ(DocSequence::read(DocSequence::write(records, "nex"), "nex"),
              (Records{{"seq one desc", "ACGTA"}, {"it's", "ACG--"}}));

    // Lines wrap at 60 characters, so 130 gives 60, 60 and 10.
    EXPECT_EQ(DocSequence::write({{"a", std::string(130, 'A')}}, "fasta"),
              ">a\n" + std::string(60, 'A') + "\n" + std::string(60, 'A') + "\n" + std::string(10, 'A') + "\n");
    // An empty sequence still gets its own blank line.
    EXPECT_EQ(DocSequence::write({{"a", ""}, {"b", "C"}}, "fasta"), ">a\n\n>b\nC\n");

    struct Kind {
        const char* seq;
        const char* type;
    };
    // The type is worked out from the letters, in either case: U makes it RNA, and a letter such
    // as X makes it PROTEIN. N, gaps and question marks do not count against DNA, which is also
    // the answer when there is nothing else.
    for (const Kind& k : {Kind{"ACGTN-", "DNA"}, Kind{"acgu", "RNA"}, Kind{"--??", "DNA"}, Kind{"ACGTX", "PROTEIN"}})
        EXPECT_NE(DocSequence::write({{"a", k.seq}}, "nex").find(std::string("DATATYPE=") + k.type), std::string::npos)
            << k.seq;
}

TEST(DocSequence, RefusesAPaddedAlignmentPastOneGigabyte) {
    // One long record and many empty ones: the padding, not the input, is huge.
    Records records{{"long", std::string(1 << 20, 'A')}};
    // The first record stays and 1099 empty ones follow. Padded to 2^20 characters, the 1100 rows
    // need 1,153,433,600 bytes, above the 1,073,741,824 of one gigabyte.
    records.resize(1100, {"e", ""});
    for (const char* format : {"phy", "nex"}) {
        try {
            DocSequence::write(records, format);
            // Records the failure without leaving the loop, so the other format is still tried.
            ADD_FAILURE() << format << " written";
        } catch (const DocError& error) {
            EXPECT_EQ(error.message(), "결과가 너무 커요 (최대 1GB).");
        }
    }
    // FASTA does not pad, so the same records come to little more than 1 MB and must be written.
    EXPECT_NO_THROW(DocSequence::write(records, "fasta"));
}

TEST(DocSequence, BiopythonReadsOursAndWeReadBiopythons) {
    KEST_REQUIRE_PYTHON(python, "Bio.AlignIO");
    KestTest::TempFolder temp;
    const fs::path dir = temp.path();
    // Pan is three characters short, so the alignments written from this file must hold padding.
    writeFile(dir / "aln.fasta", ">Homo sapiens\nACGTACGTAC\n>Pan\nACGTACG\n>Gorilla_g\nACGTACGTAC\n");
    for (const char* to : {"phy", "nex"}) {
        auto run =
            KestTest::runProgram({"convert", (dir / "aln.fasta").string(), "--to", to, "-o", (dir / "out").string()});
        ASSERT_EQ(run.exit, 0) << run.err;
    }
    // Reads ours, then writes its own strict interleaved PHYLIP and NEXUS for us to read.
    writeFile(dir / "check.py", "import sys\n"
                                "from Bio import AlignIO\n"
                                "d = sys.argv[1]\n"
                                "for name, kind in (('out/aln.phy', 'phylip-relaxed'), ('out/aln.nex', 'nexus')):\n"
                                "    a = AlignIO.read(d + '/' + name, kind)\n"
                                "    print(kind, [(r.id, str(r.seq)) for r in a])\n"
                                "a = AlignIO.read(d + '/out/aln.phy', 'phylip-relaxed')\n"
                                "for r in a:\n"
                                "    r.annotations['molecule_type'] = 'DNA'\n"
                                "AlignIO.write(a, d + '/strict.phy', 'phylip')\n"
                                "AlignIO.write(a, d + '/theirs.nex', 'nexus')\n");
    const auto seen =
        KestTest::runShell(python + " " + KestTest::quoted(dir / "check.py") + " " + KestTest::quoted(dir));
    ASSERT_EQ(seen.status, 0) << seen.out;
    for (const char* kind : {"phylip-relaxed", "nexus"}) {
        // NEXUS keeps the space by quoting the name, while our PHYLIP has an underscore there.
        const std::string nexusName = std::string(kind) == "nexus" ? "Homo sapiens" : "Homo_sapiens";
        EXPECT_NE(seen.out.find(std::string(kind) + " [('" + nexusName +
                                "', 'ACGTACGTAC'), ('Pan', 'ACGTACG---'), ('Gorilla_g', 'ACGTACGTAC')]"),
                  std::string::npos)
            << seen.out;
    }

    struct Back {
        const char* file;
        const char* fasta;
    };
    // Strict PHYLIP cuts names to ten characters, hence Homo_sapie. The NEXUS file was made from
    // our PHYLIP, so it has the full name but with the underscore. The gaps added to Pan remain in
    // both.
    for (const Back& b :
         {Back{"strict.phy", ">Homo_sapie\nACGTACGTAC\n>Pan\nACGTACG---\n>Gorilla_g\nACGTACGTAC\n"},
          Back{"theirs.nex", ">Homo_sapiens\nACGTACGTAC\n>Pan\nACGTACG---\n>Gorilla_g\nACGTACGTAC\n"}}) {
        auto run =
            KestTest::runProgram({"convert", (dir / b.file).string(), "--to", "fasta", "-o", (dir / "back").string()});
        ASSERT_EQ(run.exit, 0) << run.err;
        const fs::path made = dir / "back" / fs::path(b.file).replace_extension(".fasta");
        EXPECT_EQ(KestTest::readText(made), b.fasta) << b.file;
    }
}

TEST(DocSequence, BadInputsFailPerFileAndWriteNothing) {
    KestTest::TempFolder temp;
    const fs::path dir = temp.path();
    writeFile(dir / "zero.phy", "0 8\na ACGT\n");
    writeFile(dir / "empty.fasta", "");
    // The file has to exist before resize_file can grow it. It ends one byte past 256 MB, filled
    // with zeros, without the test having to write that much.
    std::ofstream(dir / "big.fasta").close();
    fs::resize_file(dir / "big.fasta", (256LL << 20) + 1);
    for (const char* name : {"zero.phy", "empty.fasta", "big.fasta"}) {
        auto run =
            KestTest::runProgram({"convert", (dir / name).string(), "--to", "nex", "-o", (dir / "out").string()});
        EXPECT_EQ(run.exit, 1) << name << run.err;
        // The three runs share one output folder, so a file left behind by an earlier run would be
        // noticed here too.
        EXPECT_TRUE(KestTest::fileNames(dir / "out").empty()) << name;
    }
}
