// test-label: data
#include "KestCore/Engines/Docs/Data/DocYAML.hpp"

#include "DataPeers.hpp"
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "KestCore/Formats/DocError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Gives the message of the refusal, or "(read)" when the text parses. The parsed tree is thrown
// away, because the callers only ask whether and how reading fails.
std::string failure(std::string_view text) {
    try {
        DocYAML::parse(text);
    } catch (const DocError& error) {
        return error.message();
    }
    return "(read)";
}

// Trees are written as compact JSON so that a case reads as one line.
std::string json(std::string_view yaml) {
    // A refusal comes back as its message in place of JSON, so cases that must fail can sit in the
    // same table as those that must read.
    try {
        return DocJSON::write(DocYAML::parse(yaml), false);
    } catch (const DocError& error) {
        return error.message();
    }
}

} // namespace

TEST(DocYAML, ReadsDocuments) {
    struct Case {
        std::string yaml;
        std::string json;
    };
    // Only the first document counts: what follows a second "---" or a "..." is ignored. Keys
    // written beside a merge win over the merged ones, so y is 3 and x still comes from the
    // anchor. An alias without an anchor reads as null. The sign behind "|" rules the line breaks
    // at the end: none keeps one, "-" drops them and "+" keeps all of them.
    const std::vector<Case> cases = {
        {"", "null"},
        {"# only\n\n  # comments\n", "null"},
        {"# c\n---\na: 1\n", R"({"a":1})"},
        {"a: 1\n---\nb: 2\n", R"({"a":1})"},
        {"--- 5\n", "5"},
        {"%YAML 1.2\n---\nx: y\n...\nz: w\n", R"({"x":"y"})"},
        {"\xEF\xBB\xBFk: v\r\nl: w\r\n", R"({"k":"v","l":"w"})"},
        {"key:\n- a\n- b\n", R"({"key":["a","b"]})"},
        {"key:\n  - a\n  - b\n", R"({"key":["a","b"]})"},
        {"- a: 1\n  b: 2\n- c: 3\n", R"([{"a":1,"b":2},{"c":3}])"},
        {"-   a: 1\n    b: 2\n", R"([{"a":1,"b":2}])"},
        {"- - x\n  - y\n- z\n", R"([["x","y"],"z"])"},
        {"base: &b {x: 1, y: 2}\nother:\n  <<: *b\n  y: 3\n", R"({"base":{"x":1,"y":2},"other":{"x":1,"y":3}})"},
        {"a: *nowhere\n", R"({"a":null})"},
        {"a: |\n  one\n\n  two\nb: 1\n", R"({"a":"one\n\ntwo\n","b":1})"},
        {"a: |-\n  one\n  two\n", R"({"a":"one\ntwo"})"},
        {"a: |+\n  one\n\n\nb: 1\n", R"({"a":"one\n\n\n","b":1})"},
        {"a: >\n  a\n  b\n\n  c\n", R"({"a":"a b\nc\n"})"},
        {"a: |\n    deeper\n  less\n", "YAML 형식 오류 (3번째 줄): 들여쓰기가 맞지 않아요"},
        {"- 010\n- 0x1F\n- 0o17\n- 1e3\n- .5\n- yes\n- ~\n- !!str 12\n- 12345678901234567890\n- +7\n- -.inf\n- .NaN\n",
         R"([10,31,15,1000.0,0.5,"yes",null,12,12345678901234567890,7,null,null])"},
        {"- 'it''s'\n- \"a\\tb\"\n- \"\\x41\"\n- 'a # not comment'\n- a#b\n- a #c\n",
         R"(["it's","a\tb","x41","a # not comment","a#b","a"])"},
        {"url: http://x.org/a:b\n", R"({"url":"http://x.org/a:b"})"},
        {"a: b: c\n", R"({"a":"b: c"})"},
        {"\"q: k\": 1\n'p''s': 2\n", R"({"q: k":1,"p's":2})"},
        {"a: plain\n  continued\n  more\nb: \"two\n  lines\"\n", R"({"a":"plain continued more","b":"two lines"})"},
        {"f: {a, b: [1, 2,], c: {d: e}, 'q': \"r\"}\n", R"({"f":{"a":null,"b":[1,2],"c":{"d":"e"},"q":"r"}})"},
        {"f: {a:1}\n", R"({"f":{"a:1":null}})"},
        {"f: [1,\n  2,\n  3]\nn: 4\n", R"({"f":[1,2,3],"n":4})"},
        {"a: &x 1\nb: *x\nc: &y\n  d: *x\ne: [*y, *x]\n", R"({"a":1,"b":1,"c":{"d":1},"e":[{"d":1},1]})"},
        {"a: 1\na: 2\nb: 3\n", R"({"a":2,"b":3})"},
        // Tabs: as indentation two spaces each, in content kept.
        {"a:\n\tb: \"x\ty\"\n\tc: |\n\t  p\tq\n", R"({"a":{"b":"x\ty","c":"p\tq\n"}})"},
        {"k: 'tab\there'\n", R"({"k":"tab\there"})"},
    };
    // Among the scalars, 010 is decimal 10, while 0x1F is 31 and 0o17 is 15. Infinity and NaN show
    // as null because JSON has no form for them, and twenty digits keep their source text. In a
    // flow mapping "a:1" without a blank is one key with a null value.
    for (const auto& c : cases) EXPECT_EQ(json(c.yaml), c.json) << c.yaml;
}

TEST(DocYAML, FailsWithItsMessageAndLine) {
    struct Case {
        std::string yaml;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a: [1, 2\n", "YAML 형식 오류 (1번째 줄): ] 가 필요해요"},
        {"x: 1\ny: [1, 2\n", "YAML 형식 오류 (2번째 줄): ] 가 필요해요"},
        {"x: [1, 2\n\nz: 3\n", "YAML 형식 오류 (3번째 줄): ] 가 필요해요"},
        {"a: 1\n  b: 2\n", "YAML 형식 오류 (2번째 줄): 들여쓰기가 맞지 않아요"},
        {"a: 1\nnot a pair\n", "YAML 형식 오류 (2번째 줄): 키: 값 형식이 아니에요"},
        {"a: 'open\nb: 1\n", "YAML 형식 오류 (2번째 줄): 닫히지 않은 따옴표"},
        {"a: {x: 1\n", "YAML 형식 오류 (1번째 줄): } 가 필요해요"},
        {"a: {[1]: 2}\n", "YAML 형식 오류 (1번째 줄): } 가 필요해요"},
        {"a: " + std::string(300, '[') + std::string(300, ']') + "\n", "YAML 형식 오류 (1번째 줄): 너무 깊은 중첩"},
    };
    // Prints only the start of the input, as one case is a line of 600 brackets.
    for (const auto& c : cases) EXPECT_EQ(failure(c.yaml), c.message) << c.yaml.substr(0, 40);
}

// Inputs made to exhaust the stack or the memory fail quickly with their message.
TEST(DocYAML, HostileInputsFailFast) {
    std::string ladder;
    for (int i = 0; i < 3000; ++i) ladder += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
    std::string dashes;
    for (int i = 0; i < 1000000; ++i) dashes += "- ";
    dashes += "x\n";
    std::string nestedItems;
    // The same nesting with one dash on each line, two blanks deeper every time, which lets the
    // message name the line where the limit is passed.
    for (int i = 0; i < 2000; ++i) nestedItems += std::string(static_cast<std::size_t>(i) * 2, ' ') + "-\n";
    std::string laughs = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (char name = 'b'; name <= 'j'; ++name) {
        laughs += std::string(1, name) + ": &" + std::string(1, name) + " [";
        for (int j = 0; j < 10; ++j) laughs += std::string(j ? ", " : "") + "*" + std::string(1, char(name - 1));
        laughs += "]\n";
    }
    std::string blockLaughs = "a: &a\n  - lol\n  - lol\n";
    for (char name = 'b'; name <= 'z'; ++name) {
        blockLaughs += std::string(1, name) + ": &" + std::string(1, name) + "\n";
        for (int j = 0; j < 4; ++j) blockLaughs += "  - *" + std::string(1, char(name - 1)) + "\n";
    }
    std::string flowInBlock;
    for (int i = 0; i < 400; ++i) flowInBlock += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
    flowInBlock += std::string(400, ' ') + "k: " + std::string(200, '[') + std::string(200, ']') + "\n";
    struct Case {
        const char* name;
        std::string yaml;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"indentation ladder", ladder, "YAML 형식 오류 (513번째 줄): 너무 깊은 중첩"},
        {"a line of dashes", dashes, "YAML 형식 오류 (1번째 줄): 너무 깊은 중첩"},
        {"nested dash lines", nestedItems, "YAML 형식 오류 (513번째 줄): 너무 깊은 중첩"},
        {"flow under deep blocks", flowInBlock, "YAML 형식 오류 (401번째 줄): 너무 깊은 중첩"},
        {"billion laughs", laughs, "YAML 형식 오류 (7번째 줄): 별칭 확장이 너무 커요"},
        {"block laughs", blockLaughs, "YAML 형식 오류 (47번째 줄): 별칭 확장이 너무 커요"},
    };
    for (const auto& c : cases) {
        const std::string got = failure(c.yaml);
        EXPECT_EQ(got, c.message) << c.name;
    }
    // The deepest nesting allowed still reads.
    std::string deepest;
    // 512 keys nested in each other, one level fewer than what the ladder above is refused for, so
    // the two cases hold the limit from both sides.
    for (int i = 0; i < 512; ++i) deepest += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
    EXPECT_EQ(failure(deepest), "(read)");
    // Many aliases of a small anchor are no bomb: past the floor that a small
    // file gets, the budget grows with the file.
    std::string manyAliases = "base: &base {a: 1, b: 2, c: 3, d: 4}\nlist:\n";
    // 200000 aliases of a mapping with four entries expand to 800000 values. The text itself is
    // about 2 MB, ten bytes for each alias, so the growth stays small in proportion, unlike that
    // of the anchors above.
    for (int i = 0; i < 200000; ++i) manyAliases += "  - *base\n";
    EXPECT_EQ(failure(manyAliases), "(read)");
}

TEST(DocYAML, WritesBlockText) {
    struct Case {
        std::string json;
        std::string yaml;
    };
    // A list under a key stays at the column of the key, a mapping in a list starts on the line of
    // its dash, and a list in a list gets a dash of its own. Text with line breaks becomes a
    // block, and its sign follows the breaks at the end: "|-" for none, "|" for one, "|+" for
    // more. Text or keys that would read as another type, such as "010", "yes" or "1", are quoted.
    const std::vector<Case> cases = {
        {R"({"name":"box","list":[1,2.5,"yes"],"nested":{"a":null}})",
         "name: box\nlist:\n- 1\n- 2.5\n- \"yes\"\nnested:\n  a: null\n"},
        {R"([{"a":1,"b":2},{"c":3}])", "- a: 1\n  b: 2\n- c: 3\n"},
        {"[[1,2],3]", "-\n  - 1\n  - 2\n- 3\n"},
        {R"({"t":"one\ntwo"})", "t: |-\n  one\n  two\n"},
        {R"({"t":"one\ntwo\n"})", "t: |\n  one\n  two\n"},
        {R"({"t":"one\ntwo\n\n"})", "t: |+\n  one\n  two\n  \n"},
        {R"({"t":"one\ntwo "})", "t: \"one\\ntwo \"\n"},
        {R"({"1":1,"true":2,"":3,"a: b":4,"k":"x: y"})", "\"1\": 1\n\"true\": 2\n\"\": 3\n\"a: b\": 4\nk: \"x: y\"\n"},
        {R"({"d":2.0,"i":2,"e":[],"o":{}})", "d: 2.0\ni: 2\ne: []\no: {}\n"},
        {"{}", "{}\n"},
        {R"("plain")", "plain\n"},
        {R"("010")", "\"010\"\n"},
        {R"({"s":["a\nb"]})", "s:\n- \"a\\nb\"\n"},
        // Blocks that would not read back are quoted instead.
        {R"({"t":"  lead\nnext"})", "t: \"  lead\\nnext\"\n"},
        {R"({"t":"tab\there\nnext"})", "t: \"tab\\there\\nnext\"\n"},
        {R"({"t":"a\n   \nb"})", "t: \"a\\n   \\nb\"\n"},
        {R"({"t":"\n"})", "t: \"\\n\"\n"},
        {"{\"c\":\"del\x7f c1\xc2\x85\"}", "c: \"del\\u007f c1\\u0085\"\n"},
        {R"({"n":12345678901234567890,"big":1e999})", "\"n\": 12345678901234567890\nbig: 1.0e+999\n"},
        {"[1e300,2.5e-7]", "- 1.0e+300\n- 2.5e-07\n"},
    };
    // Reals get a point and a signed exponent, 1.0e+300, because YAML 1.1 readers such as PyYAML
    // take 1e300 for text. The same readers are why the key "n" is quoted: YAML 1.1 lists it as a
    // boolean.
    for (const auto& c : cases) EXPECT_EQ(DocYAML::write(DocJSON::parse(c.json)), c.yaml) << c.json;
    // These values are passed to scalar() directly, as JSON text has no way to write infinity or
    // NaN.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(DocYAML::scalar(inf), ".inf");
    EXPECT_EQ(DocYAML::scalar(-inf), "-.inf");
    EXPECT_EQ(DocYAML::scalar(std::nan("")), ".nan");
    // Each of these would be read back as another type, lose its outer blanks, or start some other
    // piece of syntax if it were left bare.
    for (const char* quoted :
         {"",  " a", "a ", "yes", "No", "~", "null", "NULL", ".inf", "0x10", "010", "1e3",  "-a",
          "?", "&a", "*a", "!t",  "|",  "%", "@",    "`",    "a: b", "a #b", "a:",  "a\tb", "\x01"})
        EXPECT_TRUE(DocYAML::needsQuote(quoted)) << quoted;
    // The same signs do no harm inside a word: a colon needs a blank or the line end behind it,
    // and "#" needs a blank before it.
    for (const char* bare : {"a", "a-b", "a:b", "a#b", "yes please", "x.y", "\xED\x95\x9C"})
        EXPECT_FALSE(DocYAML::needsQuote(bare)) << bare;
}

TEST(DocYAML, WrittenTreesReadBack) {
    std::string controls;
    // Every control character from 1 to 31 in one string, tab and both line break characters
    // included.
    for (int c = 1; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
    const std::vector<std::string> texts = {
        "a\nb", "a\nb\n", "a\nb\n\n\n", "  lead\nnext", "x\n\ty",   "\nfirst empty", "end space \n", "tab\tonly",
        "yes",  "- dash", "# hash",     "\"quoted\"",   "'single'", "a: b\nc: d\n",  controls,       "\x7f\xc2\x80",
        "[x]",  "{y}",    "trailing:",  "0o7",          "  ",       "a\r\nb",        "é\n  é\n",     "|",
    };
    DocObject object;
    DocArray list;
    // Each text is tried in several places, because the writer chooses its form by position: as a
    // value under a key, as a list member, and as both key and value of an object inside a list.
    // The number appended to the outer key keeps it apart from the others; equal keys would merge
    // and hide a text.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        object.set("k" + std::to_string(i), texts[i]);
        object.set(texts[i] + std::to_string(i), DocArray{texts[i], DocObject({{texts[i], texts[i]}})});
        list.push_back(texts[i]);
    }
    object.set("list", list);
    // Comparison is strict about kind, so 2.0 has to come back as a real and -5 as an integer. The
    // sign of -0.0 is not checked, since the two zeros are equal.
    object.set("numbers", DocArray{0.1, 2.0, -0.0, 1e300, 2.5e-7, std::int64_t(-5), true, nullptr,
                                   DocJSON::parse("12345678901234567890")});
    object.set("deep", DocArray{DocArray{DocArray{DocObject({{"x", DocArray{DocObject()}}})}}});
    const DocValue tree = object;
    const std::string yaml = DocYAML::write(tree);
    // Declared before the try so that the comparison after it can use the result. FAIL leaves the
    // test, so an unread tree is never compared.
    DocValue back;
    try {
        back = DocYAML::parse(yaml);
    } catch (const DocError& error) {
        FAIL() << error.message() << "\n" << yaml;
    }
    EXPECT_EQ(back, tree) << yaml;
    // The last position: the text as the whole document, with neither key nor dash before it.
    for (const std::string& text : texts) EXPECT_EQ(DocYAML::parse(DocYAML::write(text)), DocValue(text)) << text;
}

namespace {

// Our reading of the YAML files, written as JSON, against PyYAML's safe loader.
void expectSameAsPyYAML(const std::string& python, KestTest::TempFolder& folder, const std::string& name) {
    // The folder must already hold both the named file and compare.py. ours.json is overwritten by
    // each call, so the calls have to run one after the other. A DocError from parse is not caught
    // here and ends the calling test.
    const auto file = folder / name;
    folder.write("ours.json", DocJSON::write(DocYAML::parse(KestTest::readText(file)), false));
    auto same = KestTest::runShell(python + " '" + (folder / "compare.py").string() + "' '" + file.string() + "' '" +
                                   (folder / "ours.json").string() + "'");
    EXPECT_EQ(same.status, 0) << name << "\n" << same.out;
}

// The known differences are taught to PyYAML's loader: only the six
// spellings of true and false are booleans, and leading zeros are decimal.
const char* compareScript = R"(import json, re, sys, yaml
base = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
class Loader(base): pass
Loader.yaml_implicit_resolvers = {k: [(t, r) for t, r in v if t not in ("tag:yaml.org,2002:bool", "tag:yaml.org,2002:int")]
                                  for k, v in base.yaml_implicit_resolvers.items()}
Loader.add_implicit_resolver("tag:yaml.org,2002:bool", re.compile(r"^(?:true|True|TRUE|false|False|FALSE)$"), list("tTfF"))
Loader.add_implicit_resolver("tag:yaml.org,2002:float", re.compile(r"^[-+]?[0-9]+[eE][-+]?[0-9]+$"), list("-+0123456789"))
Loader.add_implicit_resolver("tag:yaml.org,2002:int", re.compile(r"^(?:[-+]?0x[0-9a-fA-F]+|[-+]?[0-9]+)$"), list("-+0123456789"))
theirs = yaml.load(open(sys.argv[1], encoding="utf-8"), Loader=Loader)
ours = json.load(open(sys.argv[2], encoding="utf-8"))
a = json.dumps(theirs, sort_keys=True, default=str); b = json.dumps(ours, sort_keys=True)
if a != b: print(a[:400]); print(b[:400])
sys.exit(0 if a == b else 1)
)";

} // namespace

// Files as people write them, and as PyYAML writes them. Known and kept
// apart: yes/no/on/off stay text here, 010 is decimal and 1e3 a number.
// Not read alike: "\x" escapes (PyYAML writes Latin-1 letters so),
// quoted scalars over several lines (PyYAML writes multi-line strings so),
// and a "#" after a blank inside a plain scalar that holds quotes.
TEST(DocYAML, AgreesWithPyYAMLOnRealFiles) {
    KEST_REQUIRE_PYTHON(python, "yaml");
    KestTest::TempFolder folder;
    // Has to be in place before the first expectSameAsPyYAML call. The script compares JSON with
    // sorted keys, so a different key order does not count, while 1 and 1.0 do differ.
    folder.write("compare.py", compareScript);
    // Exercises merging at two levels. "web" takes its environment from the defaults, whereas
    // "app" has an environment of its own that replaces the whole inherited one and merges the
    // nested anchor again. "db" keeps its own restart value over the merged one.
    folder.write("compose.yaml", R"(# services of a small site
version: "3.9"
x-defaults: &defaults
  restart: unless-stopped
  logging:
    driver: json-file
    options: {max-size: "10m", max-file: "3"}
  environment: &env
    TZ: Asia/Seoul
    LANG: C.UTF-8

services:
  web:
    <<: *defaults
    image: "nginx:1.25-alpine"
    ports:
      - "80:80"
      - "443:443"
    volumes:
      - ./site:/usr/share/nginx/html:ro
    depends_on: [app, db]
  app:
    <<: *defaults
    build:
      context: .
      args:
        NODE_ENV: production
    environment:
      <<: *env
      DATABASE_URL: postgres://app:secret@db:5432/app
    command: ["node", "server.js", "--port", "3000"]
    healthcheck:
      test: ["CMD", "curl", "-f", "http://localhost:3000/health"]
      interval: 30s
      retries: 3
  db:
    <<: *defaults
    image: postgres:16
    restart: always   # overrides the merged value
volumes:
  data: {}
)");
    // Here "on" is a key that must stay text, and "pull_request:" has no value and reads as null.
    // The braces in the runs-on value belong to plain text, because the value starts with "$" and
    // not with a brace. The value with "**" is quoted, and the last line ends in a comment that
    // must not reach the text.
    folder.write("workflow.yml", R"(name: CI
on:
  push:
    branches: [main, 'release/**']
  pull_request:
env:
  CARGO_TERM_COLOR: always
jobs:
  build:
    runs-on: ${{ matrix.os }}
    strategy:
      fail-fast: false
      matrix:
        os: [ubuntu-latest, macos-latest]
        toolchain:
          - stable
          - nightly
    steps:
      - uses: actions/checkout@v4
      - name: Install
        run: |
          sudo apt-get update
          sudo apt-get install -y libssl-dev
      - name: Test
        run: >
          cargo test
          --all-features
          --workspace
        env:
          RUST_BACKTRACE: 1
      - name: "Quoted: name"
        if: github.event_name == 'push'
        run: echo "done" # a comment
)");
    // "- --listen" is one list entry whose text starts with two dashes; the second pair opens no
    // list because no blank follows it. 500m and 128Mi begin like numbers but are text, and the
    // last two entries keep an empty string apart from null.
    folder.write("deployment.yaml", R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
  labels:
    app.kubernetes.io/name: web
  annotations:
    note: >-
      folded text
      over lines
body:
  replicas: 3
  selector:
    matchLabels:
      app: web
  template:
    metadata:
      labels:
        app: web
    body:
      containers:
        - name: web
          image: registry.example/web:2.1.0
          args:
            - --listen=0.0.0.0:8080
            - --ratio=0.75
          ports:
            - containerPort: 8080
              protocol: TCP
          resources:
            limits: {cpu: 500m, memory: 128Mi}
          env:
            - name: EMPTY
              value: ""
            - name: NULLISH
              value: ~
)");
    folder.write("dump.py", R"(import sys, yaml
data = {"name": "kest", "items": [{"id": i, "ratio": i / 7, "tags": ["a", "b c", "d: e"], "ok": i % 2 == 0,
        "note": None, "text": "one line", "uni": "\uD55C\uAE00 \u0100", "big": 1e300, "tiny": 2.5e-07,
        "neg": -i, "empty": {}, "none": []} for i in range(20)], "quoted": ["yes", "123", "1e3", "~", "- x", "# y"]}
with open(sys.argv[1], "w", encoding="utf-8") as f:
    yaml.safe_dump(data, f, allow_unicode=(sys.argv[2] == "unicode"), default_flow_style=(sys.argv[3] == "flow"),
                   sort_keys=False)
)");
    for (const char* name : {"compose.yaml", "workflow.yml", "deployment.yaml"})
        expectSameAsPyYAML(python, folder, name);
    for (const char* style : {"unicode block", "ascii block", "unicode flow"}) {
        std::string arguments = style;
        // Swaps the blank for a closing quote, a blank and an opening quote. "unicode block"
        // inside the quotes added below thus reaches the script as two arguments, 'unicode' and
        // 'block'.
        arguments.replace(arguments.find(' '), 1, "' '");
        // Must stop the test on failure: the file name is the same for each style, so the
        // comparison would otherwise read what an earlier round left behind.
        ASSERT_EQ(KestTest::runShell(python + " '" + (folder / "dump.py").string() + "' '" +
                                     (folder / "dumped.yaml").string() + "' '" + arguments + "'")
                      .status,
                  0);
        expectSameAsPyYAML(python, folder, "dumped.yaml");
    }
}

// What we write, PyYAML reads to the same data.
TEST(DocYAML, PyYAMLReadsWhatWeWrite) {
    KEST_REQUIRE_PYTHON(python, "yaml");
    KestTest::TempFolder folder;
    // This time PyYAML's loader is used as it comes, without the taught differences. The text
    // "yes", "no", "on" or "010" therefore passes only if our writer quoted it.
    folder.write("compare.py", R"(import json, sys, yaml
theirs = yaml.safe_load(open(sys.argv[1], encoding="utf-8"))
ours = json.load(open(sys.argv[2], encoding="utf-8"))
a = json.dumps(theirs, sort_keys=True); b = json.dumps(ours, sort_keys=True)
if a != b: print(a[:400]); print(b[:400])
sys.exit(0 if a == b else 1)
)");
    // Gathers values that are easily changed on the way: text that looks like numbers or booleans,
    // each kind of ending for text with line breaks, nested empty containers, keys that need
    // quotes, a control character and the smallest 64-bit integer.
    const std::string source = R"({"name":"box","list":[1,2.5,"yes","no","on","010","0o7","1e3",null,true],
        "text":"one\ntwo\n","strip":"one\ntwo","keep":"a\n\n","lead":"  x\ny","tabbed":"a\tb\nc",
        "nested":[[1,[2,{"a":{"b":[]}}]],{"k":{}}],"keys":{"1":1,"true":2,"":3,"a: b":4,"-x":5,"é":6},
        "numbers":[0.1,-0.0,1e300,2.5e-07,123456789012345.0,-9223372036854775808],"del":"x\u007fy"})";
    const DocValue tree = DocJSON::parse(source);
    folder.write("ours.yaml", DocYAML::write(tree));
    // The same tree goes out in both formats, so a difference between the two files comes from the
    // writing or from PyYAML's reading, not from the data.
    folder.write("ours.json", DocJSON::write(tree, false));
    auto same = KestTest::runShell(python + " '" + (folder / "compare.py").string() + "' '" +
                                   (folder / "ours.yaml").string() + "' '" + (folder / "ours.json").string() + "'");
    // Prints the YAML next to the script's output, since the two JSON excerpts alone do not show
    // which line was misread.
    EXPECT_EQ(same.status, 0) << same.out << "\n" << DocYAML::write(tree);
}
