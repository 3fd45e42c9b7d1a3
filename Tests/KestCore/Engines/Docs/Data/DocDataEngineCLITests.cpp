// test-label: dataengine
// Data files converted by the built program and read back by the programs
// and libraries people check them with.
#include "DataPeers.hpp"
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// The three bytes of a UTF-8 byte-order mark, which the expected CSV text starts with. The scripts
// that read CSV open it as utf-8-sig for the same reason: read as plain utf-8, the mark would
// stick to the first header cell.
const std::string bom = "\xEF\xBB\xBF";

// Creates the parent folders first because an ofstream does not. The stream is a temporary, so the
// file is flushed and closed by the end of the statement, before the program under test opens it.
// Binary mode keeps the mixed line breaks of some inputs as given.
void writeFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs one job as "convert in1 in2 ... --to format -o folder". The tests pass a folder as out and
// then look in it for the input's stem with the new extension: src/api.json converted to csv is
// read back as L1/csv/api.csv. All inputs share one run, so the exit code speaks for the whole
// batch.
KestTest::ProgramResult convert(const std::vector<fs::path>& inputs, const std::string& to, const fs::path& out) {
    std::vector<std::string> arguments{"convert"};
    for (const fs::path& input : inputs) arguments.push_back(input.string());
    arguments.insert(arguments.end(), {"--to", to, "-o", out.string()});
    return KestTest::runProgram(arguments);
}

// Runs a script with the folder as its argument; output and errors together.
KestTest::CommandResult python(const std::string& program, const std::string& script, const fs::path& dir) {
    // The temporary stream closes here, so the script is complete before the shell starts it. A
    // later call in the same test overwrites check.py.
    std::ofstream(dir / "check.py") << script;
    // With the error stream folded in, a Python traceback ends up in the compared text, so a
    // script that crashes fails the comparison and shows why.
    return KestTest::runShell(program + " " + KestTest::quoted(dir / "check.py") + " " + KestTest::quoted(dir) +
                              " 2>&1");
}

// Several strings here begin with characters that mean something in YAML: "@kestrand/demo", ">=18"
// and "~2.3.0". A YAML writer has to quote at least the first two, or the peer would reject them
// or read a block scalar. The escaped quotes and Hangul test string escaping in the other formats.
const char* packageJSON = R"({
  "name": "@kestrand/demo",
  "version": "2.4.1",
  "private": true,
  "description": "데모 패키지, \"따옴표\"",
  "main": "dist/index.js",
  "scripts": {"build": "tsc -p .", "test": "jest --coverage"},
  "keywords": ["data", "변환"],
  "dependencies": {"lodash": "^4.17.21", "yaml": "~2.3.0"},
  "devDependencies": {"typescript": "5.2.2"},
  "engines": {"node": ">=18"},
  "files": ["dist", "README.md"]
}
)";

// Reading this takes more than plain maps. The alias *dbenv gives worker the same environment as
// db, the folded command becomes one line ending in a line break, and the quoted "false" must
// remain a string while retries stays the integer 5.
const char* composeYAML = R"(services:
  web:
    image: "nginx:1.25"
    ports:
      - "8080:80"
    environment:
      TZ: Asia/Seoul
      DEBUG: "false"
    depends_on: [db]
    volumes:
      - ./site:/usr/share/nginx/html:ro
  db:
    image: postgres:16
    environment: &dbenv
      POSTGRES_PASSWORD: example
      POSTGRES_DB: app
    healthcheck:
      test: ["CMD", "pg_isready"]
      interval: 10s
      retries: 5
  worker:
    image: app/worker
    environment: *dbenv
    command: >
      python -m worker
      --queue default
volumes:
  data: {}
)";

// Covers the ways TOML spells a tree: an inline table (serde), an array of tables with one element
// ([[bin]]) and a dotted header (profile inside which sits release). The quoted "0.8" and "3" must
// come out of every tree format as strings, while opt-level is an integer and lto a boolean.
const char* cargoTOML = R"([package]
name = "kest-demo"
version = "0.3.0"
edition = "2021"
authors = ["Kim <kim@example.com>"]

[dependencies]
serde = { version = "1.0", features = ["derive"] }
toml = "0.8"

[dev-dependencies]
tempfile = "3"

[[bin]]
name = "kest"
path = "src/main.rs"

[profile.release]
lto = true
opt-level = 3
)";

// The default and xsi namespaces must stay declared through a conversion back to XML, since
// xmllint complains about an unbound prefix. The dependency element repeats, and only the first
// one has a scope, so the records are uneven. Results from this source are checked for loading,
// not for equal content.
const char* pomXML = R"(<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
         xsi:schemaLocation="http://maven.apache.org/POM/4.0.0 https://maven.apache.org/xsd/maven-4.0.0.xsd">
  <modelVersion>4.0.0</modelVersion>
  <groupId>org.example</groupId>
  <artifactId>demo</artifactId>
  <version>1.0-SNAPSHOT</version>
  <properties>
    <maven.compiler.source>17</maven.compiler.source>
    <project.build.sourceEncoding>UTF-8</project.build.sourceEncoding>
  </properties>
  <dependencies>
    <dependency>
      <groupId>junit</groupId>
      <artifactId>junit</artifactId>
      <version>4.13.2</version>
      <scope>test</scope>
    </dependency>
    <dependency>
      <groupId>com.google.guava</groupId>
      <artifactId>guava</artifactId>
      <version>32.1.2-jre</version>
    </dependency>
  </dependencies>
</project>
)";

// Shaped like a code host's repository listing.
const char* apiJSON = R"([
  {"id": 1296269, "name": "Hello-World", "full_name": "octocat/Hello-World",
   "owner": {"login": "octocat", "id": 1, "site_admin": false}, "private": false,
   "description": "My first repository", "topics": ["demo", "api"], "stargazers_count": 80,
   "score": 0.75, "license": {"key": "mit", "name": "MIT License"}, "homepage": null},
  {"id": 64778136, "name": "linguist", "full_name": "octocat/linguist",
   "owner": {"login": "octocat", "id": 1, "site_admin": false}, "private": false,
   "description": "언어 통계", "topics": [], "stargazers_count": 12,
   "score": 1.5, "license": null, "homepage": "https://example.org/"}
]
)";

// Loads every result with its peer and compares the trees that should hold
// the source's: json, yaml and toml made from json, yaml or toml.
const char* crossCheck = R"(import sys, os, json, csv, subprocess, tomllib, yaml
d = sys.argv[1]
fmts = ["json", "jsonl", "yaml", "toml", "xml", "csv"]
origin = {"package": "json", "compose": "yaml", "Cargo": "toml", "pom": "xml", "api": "json"}
trees = {"json", "yaml", "toml"}
bad = []
def load(path, f):
    if f == "json": return json.load(open(path, encoding="utf-8"))
    if f == "jsonl": return [json.loads(l) for l in open(path, encoding="utf-8") if l.strip()]
    if f == "yaml": return yaml.safe_load(open(path, encoding="utf-8"))
    if f == "toml": return tomllib.load(open(path, "rb"))
    if f == "xml":
        r = subprocess.run(["xmllint", "--noout", path], capture_output=True)
        # Anything xmllint says, namespace errors included, is a failure.
        if r.returncode or r.stderr: raise ValueError(r.stderr.decode())
        return None
    rows = list(csv.reader(open(path, encoding="utf-8-sig", newline="")))
    if not rows or any(len(r) != len(rows[0]) for r in rows): raise ValueError("ragged or empty csv")
    return rows
def tomlish(v, top=True):
    if top and not isinstance(v, dict): v = {"items": v} if isinstance(v, list) else {"value": v}
    if isinstance(v, dict): return {k: tomlish(x, False) for k, x in v.items() if x is not None}
    if isinstance(v, list): return ["" if x is None else tomlish(x, False) for x in v]
    return v
def check(path, f, base, via):
    try:
        got = load(path, f)
    except Exception as e:
        bad.append(f"{path}: {e}"); return
    x = origin[base]
    if x in trees and f in trees and all(v in trees for v in via):
        want = load(f"{d}/src/{base}.{x}", x)
        if "toml" in via + [x, f]: want = tomlish(want)
        if got != want: bad.append(f"{path}: {json.dumps(got, ensure_ascii=False)} != {json.dumps(want, ensure_ascii=False)}")
for base in origin:
    for f in fmts:
        check(f"{d}/L1/{f}/{base}.{f}", f, base, [])
        for t in fmts:
            if t != f: check(f"{d}/L2/{t}/{f}/{base}.{t}", t, base, [f])
print("\n".join(bad) if bad else "ok")
)";

} // namespace

// Works in three stages that depend on each other: L1 holds each source in all six formats, L2
// holds each L1 format converted into the other five, and one Python script then loads everything.
// The spreadsheet check at the end reuses a file from L1.
TEST(DocDataEngineCLI, CrossesTheSixFormatsAndPeersReadEveryResult) {
    KEST_REQUIRE_PYTHON(py, "yaml tomllib");
    if (!KestTest::findProgram("xmllint")) GTEST_SKIP() << "needs the program xmllint";
    KestTest::TempFolder temp;
    KestTest::IsolatedHome home;
    const fs::path dir = temp.path();
    const std::vector<std::pair<std::string, std::string>> sources = {{"package.json", packageJSON},
                                                                      {"compose.yaml", composeYAML},
                                                                      {"Cargo.toml", cargoTOML},
                                                                      {"pom.xml", pomXML},
                                                                      {"api.json", apiJSON}};
    // These names must match fmts in the cross-check script, which builds its paths from them. A
    // format added in one place only would be either unchecked or reported as missing files.
    const std::vector<std::string> formats{"json", "jsonl", "yaml", "toml", "xml", "csv"};
    for (const auto& [name, text] : sources) {
        writeFile(dir / "src" / name, text);
        // The extension comes with its dot, so substr(1) turns ".yaml" into "yaml", the folder
        // name used below L1.
        const std::string format = fs::path(name).extension().string().substr(1);
        // The loop below never converts a source into its own format, so the source itself fills
        // that place. L1/json thus gets package.json and api.json from here and compose.json,
        // Cargo.json and pom.json from the converter, and the second stage finds all five files in
        // every format.
        writeFile(dir / "L1" / format / name, text);
    }
    // Each source in every format, then every format into every other.
    for (const std::string& to : formats) {
        std::vector<fs::path> inputs;
        // For json this leaves out package.json and api.json and passes the other three.
        for (const auto& [name, text] : sources)
            if (fs::path(name).extension() != "." + to) inputs.push_back(dir / "src" / name);
        const auto run = convert(inputs, to, dir / "L1" / to);
        // Stops at the first failure because the second stage reads these files. That stage uses
        // EXPECT instead, so that one bad pair does not hide the rest of its 30 runs.
        ASSERT_EQ(run.exit, 0) << to << run.err;
    }
    for (const std::string& from : formats) {
        std::vector<fs::path> inputs;
        // Rebuilds the L1 names from stem and format: compose.yaml becomes L1/csv/compose.csv when
        // from is csv.
        for (const auto& [name, text] : sources)
            inputs.push_back(dir / "L1" / from / (fs::path(name).stem().string() + "." + from));
        for (const std::string& to : formats) {
            if (to == from) continue;
            // The source format is part of the path because the file name does not carry it:
            // package.yaml made from json and package.yaml made from toml would otherwise
            // overwrite each other. The script reads the same order, target first and then source.
            const auto run = convert(inputs, to, dir / "L2" / to / from);
            EXPECT_EQ(run.exit, 0) << from << " to " << to << run.err;
        }
    }
    // Trees are compared only when the origin, the target and the step between are all json, yaml
    // or toml; other routes only have to load. If TOML is involved, tomlish first reshapes the
    // expected tree, as TOML has no null and needs a table at the top. So api.json is expected as
    // {"items": [...]}, without homepage in the first record and without license in the second.
    const auto seen = python(py, crossCheck, dir);
    // The script prints one line per failing file and "ok" only when there are none, so a failure
    // here lists every bad route at once.
    EXPECT_EQ(seen.out, "ok\n");

    // Nested keys become dotted column names in the spreadsheet program too.
    EXPECT_EQ(KestTest::readText(dir / "L1/csv/api.csv").substr(0, 3), bom);
    KEST_REQUIRE_PYTHON(sheets, "openpyxl");
    // Placed this late so that a machine without the spreadsheet program still runs all the checks
    // above before the skip.
    if (!KestTest::findProgram("soffice")) GTEST_SKIP() << "needs the program soffice";
    // Without an output folder option soffice writes into the current directory, so the cd is what
    // puts api.xlsx beside api.csv, where the next step opens it. A profile inside the temporary
    // folder keeps the run apart from the user's own profile and from an instance that is already
    // open.
    ASSERT_EQ(KestTest::runShell("cd " + KestTest::quoted(dir / "L1/csv") +
                                 " && soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                                 " --headless --infilter=CSV:44,34,76 --convert-to xlsx api.csv >/dev/null 2>&1")
                  .status,
              0);
    // Prints the header row joined with bars and then A3, the first cell of the second record, to
    // show that the rows lined up as well as the names.
    const auto header = KestTest::runShell(sheets +
                                           " -c \"import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).active; "
                                           "print('|'.join(str(c.value) for c in ws[1])); print(ws['A3'].value)\" " +
                                           KestTest::quoted(dir / "L1/csv/api.xlsx"));
    // Columns appear in the order they are first met. The first record's license is an object and
    // gives license.key and license.name; the second's is null, which gives a plain license
    // column, and as this is new only in the second record it comes last. The topics array stays
    // in one column.
    EXPECT_EQ(header.out, "id|name|full_name|owner.login|owner.id|owner.site_admin|private|description|topics|"
                          "stargazers_count|score|license.key|license.name|homepage|license\n64778136\n");
}

// Goes both ways: lists written by two peers are read into JSON and compared with what Python's
// plistlib sees, then JSON is written as a list and loaded by both peers.
TEST(DocDataEngineCLI, PropertyListsFromPeersReadAsTheirPeersReadThem) {
    KEST_REQUIRE_PYTHON(py, "plistlib");
    if (!KestTest::findProgram("plistutil")) GTEST_SKIP() << "needs the program plistutil";
    KestTest::TempFolder temp;
    KestTest::IsolatedHome home;
    const fs::path dir = temp.path();
    const auto made =
        python(py,
               "import plistlib, datetime, sys\n"
               "v = {'CFBundleName': '앱 이름', 'CFBundleVersion': '1.2', 'count': 42, 'ratio': 0.25,\n"
               "     'on': True, 'when': datetime.datetime(2025, 1, 31, 9, 30, 0), 'blob': b'\\x00\\x01k',\n"
               "     'docs': [{'ext': ['txt', 'md'], 'role': 'Editor'}, {}], 'z': {'y': {'x': [1, [2, [3]]]}}}\n"
               "plistlib.dump(v, open(sys.argv[1] + '/xml.plist', 'wb'), fmt=plistlib.FMT_XML)\n"
               "plistlib.dump(v, open(sys.argv[1] + '/bin.plist', 'wb'), fmt=plistlib.FMT_BINARY)\n",
               dir);
    // Everything after this needs the two files, so a failed script ends the test here and shows
    // its output.
    ASSERT_EQ(made.status, 0) << made.out;
    // Encodes the same values in binary a second time with another library, so the reader is tried
    // on the object layout of two different writers and not just on plistlib's.
    ASSERT_EQ(KestTest::runShell("plistutil -i " + KestTest::quoted(dir / "xml.plist") + " -o " +
                                 KestTest::quoted(dir / "util.plist") + " -f bin")
                  .status,
              0);
    std::vector<fs::path> inputs{dir / "xml.plist", dir / "bin.plist", dir / "util.plist"};
    // The trailing underscore is needed because template is a C++ keyword.
    const fs::path template_ = "/usr/share/cmake-3.25/Templates/AppleInfo.plist";
    // An extra real-world input where it is installed. The comparison script skips a missing
    // Info.plist, so the test passes with or without it.
    if (fs::exists(template_)) {
        fs::copy_file(template_, dir / "Info.plist");
        inputs.push_back(dir / "Info.plist");
    }
    const auto run = convert(inputs, "json", dir / "out");
    ASSERT_EQ(run.exit, 0) << run.err;
    // The prepended plistCanonical text has to supply the fix function and the imports, as the
    // lines here use json, plistlib and sys without importing them. What plistlib loads goes
    // through fix before it is compared with the JSON.
    const auto seen =
        python(py,
               std::string(KestTest::plistCanonical) + "d = sys.argv[1]\n"
                                                       "for n in ['xml', 'bin', 'util', 'Info']:\n"
                                                       "    try: src = open(f'{d}/{n}.plist', 'rb')\n"
                                                       "    except FileNotFoundError: continue\n"
                                                       "    want = fix(plistlib.load(src))\n"
                                                       "    got = json.load(open(f'{d}/out/{n}.json'))\n"
                                                       "    print(n, 'same' if got == want else f'{got} != {want}')\n",
               dir);
    // Looking for the three lines together proves that each of these files was really compared,
    // since a missing file prints nothing. The optional fourth is covered by the search for "!="
    // alone.
    EXPECT_NE(seen.out.find("xml same\nbin same\nutil same\n"), std::string::npos) << seen.out;
    EXPECT_EQ(seen.out.find("!="), std::string::npos) << seen.out;

    // JSON written as a property list loads in both peers.
    writeFile(dir / "data.json", R"({"name": "설정", "n": 3, "x": 1.5, "flags": [true, false], "none": null,
                                     "nested": {"b": [], "a": {}}, "esc": "<&>"})");
    const auto back = convert({dir / "data.json"}, "plist", dir / "plist");
    ASSERT_EQ(back.exit, 0) << back.err;
    const auto loaded = python(py,
                               "import sys, plistlib, json\n"
                               "v = plistlib.load(open(sys.argv[1] + '/plist/data.plist', 'rb'))\n"
                               "print(json.dumps(v, sort_keys=True, ensure_ascii=False))\n",
                               dir);
    // Sorting the keys makes the printed text independent of the order in the list. It shows that
    // 3 stayed an integer, 1.5 a real and the flags booleans, that "<&>" survived XML escaping,
    // and that null came back as an empty string, because a property list has no null.
    EXPECT_EQ(loaded.out, R"({"esc": "<&>", "flags": [true, false], "n": 3, "name": "설정", "nested": {"a": {}, )"
                          R"("b": []}, "none": "", "x": 1.5})"
                          "\n");
    EXPECT_EQ(KestTest::runShell("plistutil -i " + KestTest::quoted(dir / "plist/data.plist") + " -o " +
                                 KestTest::quoted(dir / "again.bplist") + " -f bin")
                  .status,
              0);
    // These eight bytes open every binary property list of this version, so plistutil did parse
    // the XML and encode it anew.
    EXPECT_EQ(KestTest::readText(dir / "again.bplist").substr(0, 8), "bplist00");
}

// Covers inputs that are not plain tables: a HAR log, which has a fixed set of columns, and text
// whose columns must be found first.
TEST(DocDataEngineCLI, HarLogsAndPastedTablesBecomeCSV) {
    KestTest::TempFolder temp;
    KestTest::IsolatedHome home;
    const fs::path dir = temp.path();
    const fs::path har = fs::path(KEST_FIXTURES) / "Docs" / "Data" / "site.har";
    auto run = convert({har}, "csv", dir / "csv");
    ASSERT_EQ(run.exit, 0) << run.err;
    // One row for each log entry, in log order. Fractions keep every digit needed to read the same
    // double back, as in 4.512000000000001, and a whole one keeps its ".0", as in 3.0.
    EXPECT_EQ(
        KestTest::readText(dir / "csv/site.csv"),
        bom + "startedDateTime,method,url,status,mimeType,bodySize,time,serverIPAddress\r\n"
              "2026-12-18T09:14:02.117Z,GET,http://127.0.0.1:8765/,200,text/html,437,4.512000000000001,127.0.0.1\r\n"
              "2026-12-18T09:14:02.127Z,GET,http://127.0.0.1:8765/style.css,200,text/css,58,2.25,127.0.0.1\r\n"
              "2026-12-18T09:14:02.151Z,POST,http://127.0.0.1:8765/api/items?page=2,404,text/html,335,3.0,"
              "127.0.0.1\r\n");
    run = convert({har}, "json", dir / "json");
    ASSERT_EQ(run.exit, 0) << run.err;
    // Compares parsed trees rather than text, so indentation and spacing may differ from the
    // fixture but no value may.
    EXPECT_EQ(DocJSON::parse(KestTest::readText(dir / "json/site.json")), DocJSON::parse(KestTest::readText(har)));

    // A pipe table, and what `ls -l` printed: every word comes through in order.
    writeFile(dir / "pipes.txt", "a|b|c\n1|2|3\r\n4|5|6\n");
    // Each file contains its own name, so the sizes are 7, 14 and 7 bytes and ls pads the shorter
    // ones. Together with a name containing a space and one in Hangul, this gives columns that are
    // not trivially aligned.
    for (const char* name : {"one.txt", "second file.md", "셋.csv"}) writeFile(dir / "files" / name, name);
    ASSERT_EQ(KestTest::runShell("ls -l " + KestTest::quoted(dir / "files") + " > " + KestTest::quoted(dir / "ls.txt"))
                  .status,
              0);
    run = convert({dir / "pipes.txt", dir / "ls.txt"}, "csv", dir / "tables");
    ASSERT_EQ(run.exit, 0) << run.err;
    // The input ends its first line with a bare line feed and its second with a carriage return
    // and line feed. Both count as one break, and the CSV uses the latter throughout.
    EXPECT_EQ(KestTest::readText(dir / "tables/pipes.csv"), bom + "a,b,c\r\n1,2,3\r\n4,5,6\r\n");
    KEST_REQUIRE_PYTHON(py, "csv");
    // Joins the cells of each row and splits them again at whitespace before comparing with the
    // printed line. Where the column borders fall is therefore left open, but no word may be lost,
    // added or moved, and there must be one row for each line that is not blank.
    const auto words = python(py,
                              "import sys, csv\n"
                              "d = sys.argv[1]\n"
                              "rows = list(csv.reader(open(d + '/tables/ls.csv', encoding='utf-8-sig')))\n"
                              "lines = [l for l in open(d + '/ls.txt', encoding='utf-8').read().split('\\n') if "
                              "l.strip()]\n"
                              "same = len(rows) == len(lines) and all(' '.join(r).split() == l.split() for r, l in "
                              "zip(rows, lines))\n"
                              "print('same' if same else rows)\n",
                              dir);
    EXPECT_EQ(words.out, "same\n");
}

// Builds cards and events with the peer libraries, sends them to CSV and back, and lets the same
// libraries compare the two ends.
TEST(DocDataEngineCLI, ContactsAndCalendarsGoThroughCSVAndBack) {
    KEST_REQUIRE_PYTHON(py, "vobject icalendar");
    KestTest::TempFolder temp;
    KestTest::IsolatedHome home;
    const fs::path dir = temp.path();
    // made.vcf has the two cards vobject wrote; contacts.vcf adds a handwritten version 2.1 card
    // whose note is quoted-printable and broken over two lines by a trailing "=". The texts
    // contain commas, semicolons and line breaks, which need escaping in the cards and in CSV. One
    // event has times with a TZID and an alarm with its own description, the other has bare dates.
    const auto made = python(
        py,
        "import sys, vobject, icalendar, datetime\n"
        "d = sys.argv[1]\n"
        "cards = []\n"
        "for fn, tel, mail, note, org in [('김민지', '+82 10-1234-5678', 'minji@example.kr', 'Line one\\nline, two',"
        " 'Kestrand'), ('Lee; Jun', '02-555-0100', 'jun@example.com', '', 'ACME, Inc.')]:\n"
        "    c = vobject.vCard(); c.add('fn').value = fn\n"
        "    c.add('n').value = vobject.vcard.Name(family=fn.split()[0], given='')\n"
        "    t = c.add('tel'); t.value = tel; t.type_param = 'CELL'\n"
        "    e = c.add('email'); e.value = mail; e.type_param = 'INTERNET'\n"
        "    c.add('org').value = [org]\n"
        "    if note: c.add('note').value = note\n"
        "    cards.append(c.serialize())\n"
        "old = ('BEGIN:VCARD\\r\\nVERSION:2.1\\r\\nN:Park;Sora\\r\\nFN:Park "
        "Sora\\r\\nTEL;CELL:010-9999-0000\\r\\n'\n"
        "       'NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=ED=95=9C=EA=B8=80 =EB=A9=94=\\r\\n=EB=AA=A8\\r\\n'\n"
        "       'END:VCARD\\r\\n')\n"
        "open(d + '/made.vcf', 'w', newline='').write(''.join(cards))\n"
        "open(d + '/contacts.vcf', 'w', newline='').write(''.join(cards) + old)\n"
        "cal = icalendar.Calendar(); cal.add('prodid', '-//test//x//'); cal.add('version', '2.0')\n"
        "e = icalendar.Event(); e.add('uid', 'meet-1@example.kr'); e.add('summary', '주간 회의')\n"
        "e.add('dtstart', datetime.datetime(2025, 3, 4, 10, 0)); e['DTSTART'].params['TZID'] = 'Asia/Seoul'\n"
        "e.add('dtend', datetime.datetime(2025, 3, 4, 11, 30)); e['DTEND'].params['TZID'] = 'Asia/Seoul'\n"
        "e.add('location', '3층, 대회의실'); e.add('description', 'agenda\\nsecond line')\n"
        "a = icalendar.Alarm(); a.add('action', 'DISPLAY'); a.add('description', 'alarm text');"
        " a.add('trigger', datetime.timedelta(minutes=-15)); e.add_component(a)\n"
        "cal.add_component(e)\n"
        "h = icalendar.Event(); h.add('uid', 'holiday-2@example.kr'); h.add('summary', '연휴')\n"
        "h.add('dtstart', datetime.date(2025, 1, 28)); h.add('dtend', datetime.date(2025, 1, 31))\n"
        "cal.add_component(h)\n"
        "open(d + '/calendar.ics', 'wb').write(cal.to_ical())\n",
        dir);
    ASSERT_EQ(made.status, 0) << made.out;

    // Two kinds of input can share this run because both go to CSV. The way back takes two runs,
    // as each has a different target.
    auto run = convert({dir / "contacts.vcf", dir / "calendar.ics"}, "csv", dir / "csv");
    ASSERT_EQ(run.exit, 0) << run.err;
    run = convert({dir / "csv/contacts.csv"}, "vcf", dir / "back");
    ASSERT_EQ(run.exit, 0) << run.err;
    run = convert({dir / "csv/calendar.csv"}, "ics", dir / "back");
    ASSERT_EQ(run.exit, 0) << run.err;

    // The third card's expected fields are spelled out by hand, since made.vcf does not hold it.
    // Order counts, as whole lists are compared. For events, a decoded date never equals a
    // datetime, so the all-day event must return as one, and the description must be the event's
    // own and not the alarm's "alarm text".
    const auto seen =
        python(py,
               "import sys, vobject, icalendar\n"
               "d = sys.argv[1]\n"
               "def cards(p):\n"
               "    out = []\n"
               "    for c in vobject.readComponents(open(p, encoding='utf-8').read()):\n"
               "        g = lambda n: [x.value for x in c.contents.get(n, [])]\n"
               "        out.append((g('fn'), g('tel'), g('email'), g('note'), [list(o) for o in g('org')]))\n"
               "    return out\n"
               "a = cards(d + '/made.vcf') + [(['Park Sora'], ['010-9999-0000'], [], ['한글 메모'], [])]\n"
               "b = cards(d + '/back/contacts.vcf')\n"
               "print('cards same' if a == b else f'{a}\\n!=\\n{b}')\n"
               "def events(p):\n"
               "    cal = icalendar.Calendar.from_ical(open(p, 'rb').read())\n"
               "    return [(str(e['UID']), str(e['SUMMARY']), e.decoded('DTSTART'), e.decoded('DTEND'),\n"
               "             e['DTSTART'].params.get('TZID'), str(e.get('LOCATION')), str(e.get('DESCRIPTION')))\n"
               "            for e in cal.walk('VEVENT')]\n"
               "a, b = events(d + '/calendar.ics'), events(d + '/back/calendar.ics')\n"
               "print('events same' if a == b else f'{a}\\n!=\\n{b}')\n",
               dir);
    EXPECT_EQ(seen.out, "cards same\nevents same\n");

    // Cards and events come only from a table that is the job's own input.
    writeFile(dir / "people.json", R"([{"Name": "Kim", "Mobile": "010"}])");
    // The Name and Mobile keys would make a usable table, and a step from json to csv exists. The
    // job must still fail, because the step from csv to vcf is offered only as a direct one.
    run = convert({dir / "people.json"}, "vcf", dir / "never");
    EXPECT_NE(run.exit, 0) << run.out;
    EXPECT_TRUE(KestTest::fileNames(dir / "never").empty());
}

// Each input here is malformed, lacks something needed or would grow far beyond its size. Every
// one must end in an orderly error that names the file, in bounded time, with nothing written.
TEST(DocDataEngineCLI, BadInputsFailFileByFileWithinBounds) {
    KestTest::TempFolder temp;
    KestTest::IsolatedHome home;
    const fs::path dir = temp.path();
    // Binary property lists made by hand: an array holding itself, and forty
    // arrays each holding the next twice (2^40 nodes once expanded).
    auto bplist = [](const std::vector<std::string>& objects) {
        // The header takes 8 bytes, so the first object sits at offset 8. In self.plist that
        // object is 2 bytes long and the offset table starts at 10.
        std::string out = "bplist00";
        std::vector<std::uint32_t> offsets;
        for (const std::string& object : objects) {
            // Taken before the object is appended, so it marks the object's first byte.
            offsets.push_back(static_cast<std::uint32_t>(out.size()));
            out += object;
        }
        const std::uint64_t table = out.size();
        // Writes each offset as four bytes, highest first, the byte order this format uses.
        for (std::uint32_t offset : offsets)
            for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((offset >> shift) & 0xFF);
        // Starts the 32-byte trailer: six zero bytes, then the width of an offset (4, as written
        // above) and of an object reference (1, as used by the arrays below). The zeros are built
        // by count because a literal would end at the first one.
        out += std::string(6, '\0') + "\x04\x01";
        // The remaining 24 bytes are three big-endian numbers: how many objects there are, the
        // index of the top one, here 0, and where the offset table begins.
        for (std::uint64_t v : {std::uint64_t(objects.size()), std::uint64_t(0), table})
            for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
        return out;
    };
    std::vector<std::string> chain;
    // Object i is an array of two references, both to object i + 1, so object 0 names 1 twice and
    // object 39 names 40 twice. The objects take 121 bytes in all.
    for (int i = 0; i < 40; ++i) chain.push_back(std::string("\xA2") + char(i + 1) + char(i + 1));
    // Object 40, the boolean true, ends the chain, so this list has no cycle and only its expanded
    // size is the problem.
    chain.push_back("\x09");
    // One sequence of 1,048,576 letters and 1,100 empty ones. PHYLIP rows are all of one length,
    // so padding to the longest would need 1,101 times 1,048,576, about 1.15 billion bytes, from
    // an input of roughly one megabyte.
    std::string oversized = ">long\n" + std::string(1 << 20, 'A') + "\n";
    for (int i = 0; i < 1100; ++i) oversized += ">e\n";

    // The message is searched for within the error output. If it is empty that search always
    // succeeds, and the case rests on the exit code, the file name in the error and the empty
    // output folder.
    struct Case {
        std::string name;
        std::string bytes;
        std::string to;
        std::string message;
    };
    // The explicit length 2 for self.plist keeps its zero byte, which is the reference to object
    // 0, the array itself. In lines.jsonl the broken text is on the fifth line but is reported as
    // the fourth, because blank lines are not counted.
    const std::vector<Case> cases = {
        {"broken.xml", "<a><b></a>", "json", "XML 구조를 읽지 못했어요."},
        {"self.plist", bplist({std::string("\xA1\x00", 2)}), "json", "속성 목록(plist)을 읽지 못했어요."},
        {"chain.plist", bplist(chain), "json", "속성 목록(plist)을 읽지 못했어요."},
        {"nolog.har", R"({"log": {"pages": []}})", "csv", "HAR 파일의 log.entries를 찾지 못했어요."},
        {"people.csv", "Colour,Size\nred,3\n", "vcf", ""},
        {"events.csv", "Subject,End Date\nx,2025-01-01\n", "ics", "시작 날짜 열(Start Date)을 찾지 못했어요."},
        {"zero.phy", "0 8\n", "fasta", ""},
        {"oversized.fasta", oversized, "phy", "결과가 너무 커요 (최대 1GB)."},
        {"lines.jsonl", "{}\n[]\n\n\"x\"\n{\"a\":\n", "json", "JSON Lines 4번째 줄을 읽지 못했어요."},
        {"huge.json", "", "yaml", ""},
    };
    for (const Case& c : cases) writeFile(dir / "in" / c.name, c.bytes);
    // Has to follow the loop that creates the file. Growing it in place gives 269,484,032 bytes
    // without building a string of that size in memory.
    fs::resize_file(dir / "in/huge.json", (257LL << 20));

    for (const Case& c : cases) {
        // A folder for each case, so a leftover file can only come from the case being checked.
        const fs::path out = dir / ("out-" + c.name);
        // A steady clock is not moved by changes to the system time. The 60 seconds are a ceiling
        // against runaway expansion, not a measure of speed.
        const auto start = std::chrono::steady_clock::now();
        const auto result = convert({dir / "in" / c.name}, c.to, out);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.name;
        // Exactly 1, so a crash or a kill by a signal does not pass for a reported error.
        EXPECT_EQ(result.exit, 1) << c.name << result.err;
        EXPECT_NE(result.err.find(c.name), std::string::npos) << c.name << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << result.err;
        EXPECT_TRUE(KestTest::fileNames(out).empty()) << c.name;
    }
}
