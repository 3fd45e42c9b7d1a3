// test-label: data
#include "KestCore/Engines/Docs/Data/DocTOML.hpp"

#include "DataPeers.hpp"
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "KestCore/Formats/DocError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Turns either outcome into one string: the compact JSON of the tree, or the message of the
// DocError. Tables of good and bad input can so be checked with the same call. Other exceptions
// pass through and fail the test.
std::string json(std::string_view toml) {
    try {
        return DocJSON::write(DocTOML::parse(toml), false);
    } catch (const DocError& error) {
        return error.message();
    }
}

} // namespace

TEST(DocTOML, ReadsDocuments) {
    struct Case {
        std::string toml;
        std::string json;
    };
    // Some cases pin down leniency: [t] may be opened again and its keys merge, [[a]] may follow
    // an empty [a], and inside an inline table the last of two equal keys wins. A dotted key that
    // meets an array of tables goes into its last element, as b.d does. Dates stay text as
    // written, an integer beyond 64 bits keeps its digits, and infinity shows as null because JSON
    // has no word for it.
    const std::vector<Case> cases = {
        {"", "{}"},
        {"\xEF\xBB\xBF# only a comment\n\n", "{}"},
        {"[t]\na = 1\n[u]\n[t]\nb = 2\n", R"({"t":{"a":1,"b":2},"u":{}})"},
        {"[[a]]\nb = 1\n[[a]]\nb = 2\n", R"({"a":[{"b":1},{"b":2}]})"},
        {"[a]\n[[a]]\n", R"({"a":[{}]})"},
        {"[[a]]\n[a.b]\nc = 1\n", R"({"a":[{"b":{"c":1}}]})"},
        {"[[a]]\nx.y = 1\n", R"({"a":[{"x":{"y":1}}]})"},
        {"a = { x = 1, x = 2 }\n", R"({"a":{"x":2}})"},
        {"a = { b.c = 1, d = {} }\n", R"({"a":{"b":{"c":1},"d":{}}})"},
        {"a = { b = [{ c = 1 }], b.d = 2 }\n", R"({"a":{"b":[{"c":1,"d":2}]}})"},
        {"a = [1, 'two', [3],]\n", R"({"a":[1,"two",[3]]})"},
        {"a = [\n  1, # one\n  2\n]\n", R"({"a":[1,2]})"},
        {"n = 1_000\nh = 0xFF\no = 0o17\nb = 0b101\ni = +007\nf = 1e3\ng = -2.5\n",
         R"({"n":1000,"h":255,"o":15,"b":5,"i":7,"f":1000.0,"g":-2.5})"},
        {"d = 1979-05-27T07:32:00Z\ne = 1979-05-27 07:32:00.5-07:00\nl = 1979-05-27\nt = 07:32:00\n",
         R"({"d":"1979-05-27T07:32:00Z","e":"1979-05-27 07:32:00.5-07:00","l":"1979-05-27","t":"07:32:00"})"},
        {"x = inf\ny = -inf\nbig = 12345678901234567890\n", R"({"x":null,"y":null,"big":12345678901234567890})"},
        {"s = \"\\u00e9\\t\\\"\\U0001F600\"\n", "{\"s\":\"\xC3\xA9\\t\\\"\xF0\x9F\x98\x80\"}"},
        {"s = \"\"\"\nfirst\nsecond \\\n    joined\"\"\"\"\n", R"({"s":"first\nsecond joined\""})"},
        {"s = '''\nraw \\n '''\nl = 'C:\\path'\n", R"({"s":"raw \\n ","l":"C:\\path"})"},
        {"\"quoted key\" = 1\n'lit.key' = 2\na . b = 3\n\xED\x95\x9C\xEA\xB8\x80 = 4\n",
         "{\"quoted key\":1,\"lit.key\":2,\"a\":{\"b\":3},\"\xED\x95\x9C\xEA\xB8\x80\":4}"},
        {"a = " + std::string(256, '[') + std::string(256, ']') + "\n",
         [] {
             // 256 nested arrays are the deepest value accepted. The failing cases further down
             // hold the other side of this limit.
             std::string out = R"({"a":)";
             return out + std::string(256, '[') + std::string(256, ']') + "}";
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(json(c.toml), c.json) << c.toml.substr(0, 80);
}

TEST(DocTOML, FailsWithItsMessageAndLine) {
    struct Case {
        std::string toml;
        std::string message;
    };
    // A single key of 1,000,001 parts. It has to end in the ordinary nesting error, however long
    // the key is.
    std::string longKey;
    for (int i = 0; i < 1000000; ++i) longKey += "a.";
    longKey += "a = 1\n";
    std::string deepHeaders;
    std::string header = "x";
    for (int i = 0; i < 600; ++i, header += ".x") deepHeaders += "[" + header + "]\n";
    const std::vector<Case> cases = {
        {"a = 1\na = 2\n", "TOML 형식 오류 (2번째 줄): 같은 키가 두 번 정의됐어요: a"},
        {"a.b = 1\na.b = 2\n", "TOML 형식 오류 (2번째 줄): 같은 키가 두 번 정의됐어요: a.b"},
        {"x = 1\n[x]\ny = 2\n", "TOML 형식 오류 (3번째 줄): 키 충돌"},
        {"x = 1\nx.y = 2\n", "TOML 형식 오류 (2번째 줄): 키 충돌"},
        {"x = 1\n[x.y]\n", "TOML 형식 오류 (2번째 줄): 키 충돌: x"},
        {"a = []\n[a.b]\n", "TOML 형식 오류 (2번째 줄): 배열 테이블 충돌"},
        {"a = { x = 1, }\n", "TOML 형식 오류 (1번째 줄): 키가 필요해요"},
        {"a = { x = 1\n}\n", "TOML 형식 오류 (1번째 줄): , 또는 } 가 필요해요"},
        {"a = [\n", "TOML 형식 오류 (2번째 줄): 값이 필요해요"},
        {"a = [1 2]\n", "TOML 형식 오류 (1번째 줄): 알 수 없는 값: 1 2"},
        {"a = ['x' 1]\n", "TOML 형식 오류 (1번째 줄): , 또는 ] 가 필요해요"},
        {"x = 1.\n", "TOML 형식 오류 (1번째 줄): 알 수 없는 값: 1."},
        {"y = .5\n", "TOML 형식 오류 (1번째 줄): 알 수 없는 값: .5"},
        {"z = abc\n", "TOML 형식 오류 (1번째 줄): 알 수 없는 값: abc"},
        {"e =\n", "TOML 형식 오류 (1번째 줄): 알 수 없는 값: "},
        {"z = " + std::string(50, 'q') + "\n", "TOML 형식 오류 (1번째 줄): 알 수 없는 값: " + std::string(40, 'q')},
        {"a = 1, b = 2\n", "TOML 형식 오류 (1번째 줄): 줄 끝에 예상하지 못한 내용"},
        {"a 1\n", "TOML 형식 오류 (1번째 줄): = 가 필요해요"},
        {"= 1\n", "TOML 형식 오류 (1번째 줄): 키가 필요해요"},
        {"[a\n", "TOML 형식 오류 (1번째 줄): ] 가 필요해요"},
        {"[[a]\n", "TOML 형식 오류 (1번째 줄): ]] 가 필요해요"},
        {"s = \"\\uD800\"\n", "TOML 형식 오류 (1번째 줄): 유니코드 이스케이프"},
        {"s = \"\\u12\"", "TOML 형식 오류 (1번째 줄): 유니코드 이스케이프"},
        {"s = \"\\q\"\n", "TOML 형식 오류 (1번째 줄): 알 수 없는 이스케이프 \\q"},
        {"s = \"\\", "TOML 형식 오류 (1번째 줄): 이스케이프"},
        {"s = \"open\n", "TOML 형식 오류 (1번째 줄): 닫히지 않은 문자열"},
        {"\n\ns = '''\nnever\n", "TOML 형식 오류 (5번째 줄): 닫히지 않은 문자열"},
        {"a = " + std::string(257, '[') + std::string(257, ']') + "\n", "TOML 형식 오류 (1번째 줄): 너무 깊은 중첩"},
        {"a = " + std::string(256, '[') + "1" + std::string(256, ']') + "\n",
         "TOML 형식 오류 (1번째 줄): 너무 깊은 중첩"},
        {longKey, "TOML 형식 오류 (1번째 줄): 너무 깊은 중첩"},
        {deepHeaders, "TOML 형식 오류 (513번째 줄): 너무 깊은 중첩"},
    };
    for (const auto& c : cases) {
        // Only the start of the input is shown on failure, because the longest one has two million
        // characters.
        EXPECT_EQ(json(c.toml), c.message) << c.toml.substr(0, 60);
    }
}

TEST(DocTOML, WritesTables) {
    struct Case {
        std::string json;
        std::string toml;
    };
    // Plain keys come before tables, whatever their order in the tree: after a [t] header they
    // would belong to t. So n and m move ahead of [t]. TOML has no null, so a null member becomes
    // a comment and a null in an array an empty string. A root that is no object gets a key of its
    // own, items or value. An array made up only of objects becomes [[arr]], a mixed one stays
    // inline.
    const std::vector<Case> cases = {
        {R"({"a":1,"t":{"b":null},"arr":[{"c":"x"}]})", "a = 1\n\n[t]\n# b = null\n\n[[arr]]\nc = \"x\"\n"},
        {"[1,2]", "items = [1, 2]\n"},
        {"5", "value = 5\n"},
        {"2.0", "value = 2.0\n"},
        {"1e20", "value = 1e+20\n"},
        {R"({"a b":{"c.d":{"e":1}},"":2})", "\"\" = 2\n\n[\"a b\"]\n\n[\"a b\".\"c.d\"]\ne = 1\n"},
        {R"({"t":{"u":{}},"n":[1,[2,"x"],{"k":{}}],"m":[]})",
         "n = [1, [2, \"x\"], { k = {  } }]\nm = []\n\n[t]\n\n[t.u]\n"},
        {"{\"c\":\"del\x7f c1\xc2\x85 tab\t\"}", "c = \"del\\u007f c1\\u0085 tab\\t\"\n"},
        {R"({"big":12345678901234567890,"huge":1e999,"nul":[null]})",
         "big = 12345678901234567890\nhuge = 1e999\nnul = [\"\"]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocTOML::write(DocJSON::parse(c.json)), c.toml) << c.json;
    // JSON text cannot express infinity or nan, so these values are passed in directly instead of
    // through the table above.
    EXPECT_EQ(DocTOML::inlineText(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(DocTOML::inlineText(std::nan("")), "nan");
    EXPECT_EQ(DocTOML::inlineText(DocObject()), "{  }");
}

TEST(DocTOML, WrittenTreesReadBack) {
    // Covers what is easily lost on the way: negative zero, control characters, an array mixing an
    // object with a number, a key with a space, an empty table, and tables nested within an array
    // of tables. It holds no null, since that would be written as a comment and not come back.
    const DocValue tree = DocJSON::parse(R"({"name":"kest","version":"0.1.0","n":[1,2.5,-0.0,1e300,true],
        "s":"quote \" back \\ tab \t nl \n cr \r bell \u0007 é","mixed":[{"a":1},2],"deps":{"a":{"v":"1","f":["x"]},"b b":{}},
        "bin":[{"name":"one","path":"src/one.rs"},{"name":"two","t":{"deep":{"er":[{"x":1}]}}}],"한글":{"키":"값"}})");
    const std::string toml = DocTOML::write(tree);
    DocValue back;
    try {
        back = DocTOML::parse(toml);
    } catch (const DocError& error) {
        // The TOML text is printed with the message, whose line number would mean little without
        // it. FAIL also leaves the test, so an empty tree is not compared.
        FAIL() << error.message() << "\n" << toml;
    }
    EXPECT_EQ(back, tree) << toml;
}

namespace {

// Takes a TOML file and our JSON file and exits with 0 when both hold the same data. Sorted keys
// make the order of members irrelevant. even() rewrites date-times in our text to the isoformat()
// spelling, so "2024-05-01 10:30:00" matches the form with T; a date alone already has that
// spelling and is left as it is. On a difference the first 600 characters of both sides are
// printed.
const char* compareScript = R"(import json, re, sys, tomllib, datetime
def even(v):
    if isinstance(v, dict): return {k: even(x) for k, x in v.items()}
    if isinstance(v, list): return [even(x) for x in v]
    if isinstance(v, str) and re.match(r"^[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9]", v):
        return datetime.datetime.fromisoformat(v).isoformat()
    return v
theirs = tomllib.load(open(sys.argv[1], "rb"))
ours = even(json.load(open(sys.argv[2], encoding="utf-8")))
a = json.dumps(theirs, sort_keys=True, default=lambda v: v.isoformat()); b = json.dumps(ours, sort_keys=True)
if a != b: print(a[:600]); print(b[:600])
sys.exit(0 if a == b else 1)
)";

} // namespace

// Files as people and other programs write them, read against tomllib;
// dates stay text here (both sides are compared in ISO 8601 form).
TEST(DocTOML, AgreesWithTomllibOnRealFiles) {
    KEST_REQUIRE_PYTHON(python, "tomllib");
    KestTest::TempFolder folder;
    folder.write("compare.py", compareScript);
    // Brings in a multi-line string with a backslash at the line end, inline tables, a quoted part
    // within a header, and two [[bin]] entries.
    folder.write("Cargo.toml", R"([package]
name = "kest-tool"
version = "0.3.1"
edition = "2021"
authors = ["A. Person <a@example.org>"]
description = """
A small tool \
that converts."""
license = "MIT OR Apache-2.0"
keywords = ["convert", 'files']

[dependencies]
serde = { version = "1.0", features = ["derive"] }
anyhow = "1"
tokio = { version = "1.36", default-features = false, features = ["rt", "macros"] }

[dev-dependencies]
tempfile = "3.10"

[target.'cfg(unix)'.dependencies]
libc = "0.2"

[[bin]]
name = "kest"
path = "src/main.rs"

[[bin]]
name = "kest-helper"
path = "src/helper.rs"

[profile.release]
lto = true
opt-level = 3
codegen-units = 1
)");
    // Brings in arrays over several lines with a comment and a trailing comma, both kinds of
    // quotes, and a float with an exponent.
    folder.write("pyproject.toml", R"(# project metadata
[build-system]
requires = ["setuptools>=61", "wheel"]
build-backend = "setuptools.build_meta"

[project]
name = "kest-data"
version = "1.2.0"
requires-python = ">=3.9"
dependencies = [
  "requests>=2.28",   # http
  "tomli; python_version < '3.11'",
]
classifiers = ['Programming Language :: Python :: 3']

[project.optional-dependencies]
test = ["pytest>=7", "pytest-cov"]

[project.scripts]
kest = "kest.cli:main"

[tool.black]
line-length = 100
target-version = ['py39', 'py310']

[tool.pytest.ini_options]
addopts = "-ra -q"
minversion = "7.0"
timeout = 1.5e2
)");
    std::vector<std::string> files = {"Cargo.toml", "pyproject.toml"};
    // This is a Python expression, not JSON, and is pasted into both writer scripts below.
    // __import__ gets at datetime without an import statement, and the raw string leaves escapes
    // such as \n for Python to resolve.
    const std::string data = R"({"title": "kest", "when": __import__("datetime").datetime(2024, 5, 1, 10, 30),
        "day": __import__("datetime").date(2024, 5, 1), "ratio": 0.1, "big": 1e300, "neg": -7, "ok": True,
        "text": "line\none \"q\" \\ \u00e9\ttab", "list": [1, 2, 3], "nested": [[1, 2], ["a"]],
        "servers": [{"name": "alpha", "ip": "10.0.0.1", "ports": [8000, 8001]}, {"name": "beta", "tags": {}}],
        "owner": {"name": "Tom", "bio": {"born": 1979, "keys with space": True}}})";
    // The writer packages are optional: without one, a note is printed and the remaining files are
    // still compared.
    if (auto tomliW = KestTest::pythonWith("tomli_w")) {
        folder.write("w.py",
                     "import sys, tomli_w\nopen(sys.argv[1], 'wb').write(tomli_w.dumps(" + data + ").encode())\n");
        ASSERT_EQ(KestTest::runShell(*tomliW + " '" + (folder / "w.py").string() + "' '" +
                                     (folder / "tomli_w.toml").string() + "'")
                      .status,
                  0);
        // The name is added only once the script has succeeded, so the loop below does not look
        // for a file that was never written.
        files.push_back("tomli_w.toml");
    } else {
        std::cout << "python3 has no tomli_w: its output is not checked\n";
    }
    if (auto tomlkit = KestTest::pythonWith("tomlkit")) {
        folder.write("k.py", "import sys, tomlkit\nopen(sys.argv[1], 'w').write(tomlkit.dumps(" + data + "))\n");
        ASSERT_EQ(KestTest::runShell(*tomlkit + " '" + (folder / "k.py").string() + "' '" +
                                     (folder / "tomlkit.toml").string() + "'")
                      .status,
                  0);
        files.push_back("tomlkit.toml");
    } else {
        std::cout << "python3 has no tomlkit: its output is not checked\n";
    }
    for (const auto& name : files) {
        const auto file = folder / name;
        DocValue tree;
        try {
            tree = DocTOML::parse(KestTest::readText(file));
        } catch (const DocError& error) {
            ADD_FAILURE() << name << ": " << error.message() << "\n" << KestTest::readText(file);
            // Without a tree there is nothing to compare, but the other files still get their
            // turn.
            continue;
        }
        // ours.json is overwritten for each file, so the comparison has to run within the same
        // pass.
        folder.write("ours.json", DocJSON::write(tree, false));
        auto same = KestTest::runShell(python + " '" + (folder / "compare.py").string() + "' '" + file.string() +
                                       "' '" + (folder / "ours.json").string() + "'");
        EXPECT_EQ(same.status, 0) << name << "\n" << same.out;
    }
}

// What we write, tomllib reads to the same data.
TEST(DocTOML, TomllibReadsWhatWeWrite) {
    KEST_REQUIRE_PYTHON(python, "tomllib");
    KestTest::TempFolder folder;
    folder.write("compare.py", compareScript);
    // The TOML and the JSON come from this same tree, so our own parser for TOML plays no part and
    // cannot hide a mistake of the writer. The big integer works on both sides because Python's
    // integers have no fixed size.
    const DocValue tree = DocJSON::parse(R"({"name":"box","n":[1,2.5,-0.0,1e300,2.5e-07,true],"del":"x\u007fy\u0085",
        "s":"a\tb\nc \"q\" \\","keys":{"a b":1,"":2,"é":3,"1":4},"t":{"u":{"v":{}}},"arr":[{"c":"x"},{"c":"y","d":{"e":1}}],
        "mixed":[1,"two",[3],{"k":"v"}],"big":12345678901234567890})");
    folder.write("ours.toml", DocTOML::write(tree));
    folder.write("ours.json", DocJSON::write(tree, false));
    auto same = KestTest::runShell(python + " '" + (folder / "compare.py").string() + "' '" +
                                   (folder / "ours.toml").string() + "' '" + (folder / "ours.json").string() + "'");
    EXPECT_EQ(same.status, 0) << same.out << "\n" << DocTOML::write(tree);
}
