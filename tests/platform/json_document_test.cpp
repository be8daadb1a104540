// The flat document against the value tree: both read the same texts into the
// same values with the same faults, and every fingerprint taken from the
// document's source bytes equals the one written from the tree.

#include "platform/json_document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/json_reader.hpp"
#include "platform/json_writer.hpp"
#include "platform/sha256.hpp"

namespace {

using platform::json::CanonicalSink;
using platform::json::Document;
using platform::json::MemberUse;
using platform::json::Node;
using platform::json::Value;

Document read(std::string_view text) {
  auto document = Document::parse(std::string(text));
  EXPECT_TRUE(document.has_value()) << document.error();
  return document ? std::move(document).value() : *Document::parse("null");
}

// Every value called canonical has its compact text as its source text.
void expect_canonical_texts(const Node& node) {
  if (node.canonical()) {
    EXPECT_EQ(node.text(), platform::json::to_compact(platform::json::to_value(node)));
  }
  for (const Node& child : node.children()) expect_canonical_texts(child);
}

TEST(JsonDocument, ReadsTheValuesOfTheTreeAndHashesAlike) {
  const std::string long_text(100'000, 'x');  // hashed past the sink's buffer
  const std::vector<std::string> texts = {
      R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
      R"({"b":1,"a":2})",
      R"({"a":"y","b":0,"a":"x"})",
      R"({"a":{"k":1},"a":[2]})",
      " { \"a\" : [ 1 , 2 ] }\n",
      R"(["\n\t\"\\\u001f","\/","\u00e9","é","\ud83d\ude00","😀","\u0041"])",
      R"([0,18446744073709551615,18446744073709551616,-1,-9223372036854775808,-0,-0.0,0.0])",
      R"([1.0,1.50,1e5,1E5,100000.0,1e16,1e+16,1.5e-7,0.00001,1e-400,-1e-400,123456789012345678901234567890])",
      R"({"":0,"A":1,"a":2,"é":3,"a\u0000":4,"\u0061b":5})",
      R"({"\"ab":1,"x\"y":2,"\\":3,"\\\"":4,"\"":5})",  // escaped quotes right before plain bytes
      R"([[],{},[[]],[ ],{ }])",
      "\"" + long_text + "\"",
      "[\"" + long_text + "\",{\"b\":\"" + long_text + "\",\"a\":1}]",
  };
  for (const std::string& text : texts) {
    const auto tree = platform::json::parse(text);
    ASSERT_TRUE(tree.has_value()) << text.substr(0, 60);
    const Document document = read(text);
    EXPECT_EQ(platform::json::to_value(document.root()), *tree) << text.substr(0, 60);
    EXPECT_EQ(platform::json::sha256_value(document.root()), platform::json::sha256_value(*tree)) << text.substr(0, 60);
    EXPECT_EQ(platform::json::sha256_value(document.root()), platform::sha256_hex(platform::json::to_compact(*tree)));
    expect_canonical_texts(document.root());
  }
}

TEST(JsonDocument, CanonicalSourceTextIsRecognised) {
  struct Case {
    std::string text;
    bool canonical;
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"b":[true,null],"c":{"d":"e"}})", true},
      {R"({"b":1,"a":2})", false},            // keys out of order
      {R"({"a":1,"a":1})", false},            // a key twice
      {R"({"a": 1})", false},                 // whitespace
      {R"([1 ,2])", false},
      {R"("\n\"\\\u001f")", true},            // escapes the writer also writes
      {R"("\/")", false},                     // the writer writes a plain slash
      {R"("\u00e9")", false},                 // and raw UTF-8
      {R"("\u001F")", false},                 // and lowercase hexadecimal digits
      {"\"\xC3\xA9\"", true},
      {R"({"\u0061":1})", false},             // an escaped key
      {"-0", false},                          // the float -0.0
      {"-0.0", true},
      {"1.50", false},
      {"1e5", false},
      {"100000.0", true},
      {"1e+16", true},
      {"1.5e-7", true},
      {"18446744073709551616", false},        // beyond 64 bits: a float
      {"-9223372036854775808", true},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text).root().canonical(), c.canonical) << c.text;
  // Canonical parts of a value that is not still count as such.
  const Document mixed = read(R"({"b":{"y":1,"z":[2]},"a":0})");
  EXPECT_FALSE(mixed.root().canonical());
  EXPECT_TRUE(mixed.root().find("b")->canonical());
  EXPECT_EQ(mixed.root().find("b")->text(), R"({"y":1,"z":[2]})");
}

TEST(JsonDocument, RefusesWhatTheTreeRefusesWithTheSameMessage) {
  const std::vector<std::string> texts = {
      "", " ", "{} {}", "{\"a\":}", "[1,]", "{\"a\" 1}", "\"\\ud800\"", "\"\\q\"", "\"a\x01\"", "\xEF\xBB\xBF{}",
      "1e400", "nul", "[" + std::string(127, '[') + std::string(128, ']'), "{\"a\":1,}", "01", "\"\xC0\xAF\"",
  };
  for (const std::string& text : texts) {
    const auto tree = platform::json::parse(text);
    const auto document = Document::parse(text);
    ASSERT_FALSE(tree.has_value()) << text;
    ASSERT_FALSE(document.has_value()) << text;
    EXPECT_EQ(document.error(), tree.error()) << text;
  }
  // 127 levels are read.
  EXPECT_TRUE(Document::parse(std::string(127, '[') + std::string(127, ']')).has_value());
}

TEST(JsonDocument, ObjectsIterateInByteOrderAndFindTheirMembers) {
  const Document document = read(R"({"b":2,"a":1,"B":0,"b":3})");
  const Node& root = document.root();
  ASSERT_EQ(root.children().size(), 3u);
  EXPECT_EQ(root.children()[0].key(), "B");
  EXPECT_EQ(root.children()[1].key(), "a");
  EXPECT_EQ(root.children()[2].key(), "b");
  EXPECT_EQ(root.children()[2].as_u64(), 3u);  // the last value of a repeated key
  ASSERT_NE(root.find("a"), nullptr);
  EXPECT_EQ(root.find("a")->as_u64(), 1u);
  EXPECT_EQ(root.find("c"), nullptr);
  EXPECT_EQ(root.find("a")->find("a"), nullptr);  // not an object
  EXPECT_TRUE(root.find("a")->children().empty());
  EXPECT_EQ(root.key(), "");
}

TEST(JsonDocument, PickedAndFilteredObjectsHashLikeTheirTrees) {
  const std::vector<std::string_view> keys{"b", "a", "b", "absent"};
  for (const char* text : {R"({"a":1,"b":[true,null],"c":"left out"})", R"({ "c":"left out", "b":[true,null], "a":1 })"}) {
    const Document document = read(text);
    // python3: hashlib.sha256(b'{"a":1,"b":[true,null]}').hexdigest()
    EXPECT_EQ(platform::json::sha256_members(document.root(), keys),
              "1cc69c7fa23616ca2ec3ee70d24390a6225c8832db8a4c814c7e0e7f942f8668")
        << text;
    // One member dropped and one rewritten.
    CanonicalSink sink(CanonicalSink::Mode::Text);
    platform::json::write_object(
        sink, document.root(),
        [](std::string_view key) { return key == "c" ? MemberUse::Drop : key == "a" ? MemberUse::Rewrite : MemberUse::Keep; },
        [](CanonicalSink& out, const Node& value) { platform::json::write_u64(out.out(), value.as_u64() + 1); });
    EXPECT_EQ(sink.take_text(), R"({"a":2,"b":[true,null]})") << text;
  }
}

}  // namespace
