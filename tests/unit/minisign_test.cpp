/*
 * Checks signature verification against files made by the real minisign tool, then against damaged
 * variants of them. The fixture makes two key pairs for the whole suite, one to sign with and one
 * to play the wrong key, and skips its tests where the tool is not available. Text helpers swap
 * single lines of a valid signature file, so that a refusal can be traced to the one part that
 * changed. Malformed public keys are built by hand and need no tool.
 */
#include "common/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace vorn {
namespace {

using testing::bytesOf;
using testing::MinisignKit;

std::string base64(std::string_view bytes) {
  // The encoded length includes room for a NUL: 3 bytes ask for 5 characters, of which 4 remain
  // after the pop.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// Lines count from 0, and the one asked for must exist: past the last newline find gives npos, and
// adding 1 wraps the start back to 0.
std::string line(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// Keeps the newline after the replaced line, so that line must end in one; otherwise the last
// substr throws.
std::string replaceLine(const std::string& text, std::size_t index, const std::string& with) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(0, start) + with + text.substr(text.find('\n', start));
}

// Key pairs are made once: minisign's key generation is the slow part.
class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kit_ = std::make_unique<MinisignKit>();
    otherKit_ = std::make_unique<MinisignKit>();
  }
  static void TearDownTestSuite() {
    kit_.reset();
    otherKit_.reset();
  }
  // Runs before each test of the fixture, and a skip here keeps the test body from running.
  void SetUp() override {
    if (!kit_->ready() || !otherKit_->ready()) GTEST_SKIP() << "minisign tool not available";
  }

  static inline std::unique_ptr<MinisignKit> kit_;
  static inline std::unique_ptr<MinisignKit> otherKit_;
  const std::string message_ = "package bytes\n\x00\x01\xff";
};

TEST_F(MinisignTest, AcceptsEveryFormOfThePublicKey) {
  const std::string file = kit_->publicKeyFileText();
  const std::string setting = base64(file);
  // 152 characters are 38 groups of four, so the key file holds 112 to 114 bytes.
  ASSERT_EQ(setting.size(), 152u);
  const std::string signature = kit_->sign(message_);
  // The forms are the whole file in base64, the file as text, its key line alone, and that line
  // with white space around it.
  for (const std::string& key : {setting, file, line(file, 1), "  " + line(file, 1) + "\n"}) {
    const Status status = verifyMinisign(key, signature, bytesOf(message_));
    EXPECT_TRUE(status.ok()) << key << ": " << status.error();
  }
}

TEST_F(MinisignTest, VerifiesPrehashedAndLegacySignatures) {
  const std::string key = base64(kit_->publicKeyFileText());
  for (bool legacy : {false, true}) {
    const std::string signature = kit_->sign(message_, legacy);
    const Result<MinisignSignature> parsed = parseMinisignSignature(signature);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // The tool signs a hash of the message unless asked for the legacy form, so the parsed flag is
    // the opposite of the loop variable.
    EXPECT_EQ(parsed->prehashed, !legacy);
    EXPECT_THAT(parsed->trustedComment, ::testing::StartsWith("timestamp:"));
    EXPECT_TRUE(verifyMinisign(key, signature, bytesOf(message_)).ok()) << legacy;
  }
}

TEST_F(MinisignTest, RefusesATamperedFileAWrongKeyAndAForgedComment) {
  const std::string key = base64(kit_->publicKeyFileText());
  const std::string signature = kit_->sign(message_);

  std::string tampered = message_;
  // Flips one bit, 'p' to 'q', so the length stays the same and just the content differs.
  tampered[0] ^= 1;
  EXPECT_FALSE(verifyMinisign(key, signature, bytesOf(tampered)).ok());
  EXPECT_FALSE(verifyMinisign(key, signature, bytesOf(message_ + "x")).ok());
  EXPECT_FALSE(verifyMinisign(key, signature, {}).ok());

  const Status wrongKey =
      verifyMinisign(base64(otherKit_->publicKeyFileText()), signature, bytesOf(message_));
  // The error text matters here: a key id that does not match gets its own message, apart from a
  // signature that fails.
  EXPECT_FALSE(wrongKey.ok());
  EXPECT_THAT(wrongKey.error(), ::testing::HasSubstr("different key"));

  // The other key's signature carrying this key's id still fails on the signature itself.
  const std::string other = otherKit_->sign(message_);
  Result<MinisignSignature> forged = parseMinisignSignature(other);
  ASSERT_TRUE(forged.ok());
  forged.value().keyId = parseMinisignPublicKey(key)->keyId;
  EXPECT_FALSE(
      verifyMinisign(parseMinisignPublicKey(key).value(), forged.value(), bytesOf(message_)).ok());

  // The signature over the file still holds, so the refusal must come from the second signature,
  // on the last line, which also covers the trusted comment.
  const std::string comment = replaceLine(signature, 2, "trusted comment: timestamp:0\tfile:evil");
  EXPECT_THAT(verifyMinisign(key, comment, bytesOf(message_)).error(),
              ::testing::HasSubstr("trusted comment"));
}

TEST_F(MinisignTest, RefusesMalformedSignatureFiles) {
  const std::string key = base64(kit_->publicKeyFileText());
  const std::string signature = kit_->sign(message_);
  std::string badAlgorithm = line(signature, 1);
  badAlgorithm[2] = 'X';  // "RU…" / "RW…" → first payload byte changes
  // Cutting four base64 characters removes three bytes and leaves readable base64, so that case
  // rests on the length of the payload.
  const std::string cases[] = {
      "",
      "\n\n\n\n",
      signature.substr(0, signature.size() / 2),
      replaceLine(signature, 0, "comment: x"),
      replaceLine(signature, 2, "comment: x"),
      replaceLine(signature, 1, line(signature, 1).substr(4)),
      replaceLine(signature, 1, line(signature, 1) + "AAAA"),
      replaceLine(signature, 1, badAlgorithm),
      replaceLine(signature, 3, "!!!!"),
      signature + "extra line\n",
      std::string(100000, 'A'),
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(verifyMinisign(key, text, bytesOf(message_)).ok()) << text;
  }
  // Blank lines at the end are tolerated, while a further line with text is refused above.
  EXPECT_TRUE(verifyMinisign(key, signature + "\n\n", bytesOf(message_)).ok());
}

TEST(MinisignKeyTest, RefusesMalformedPublicKeys) {
  // A key payload is 42 bytes: "Ed", 8 bytes of key id and 32 of key. The built cases break one
  // thing at a time: 30 filler bytes instead of 40, the letters "Xy", or a first line that is no
  // untrusted comment.
  const std::string cases[] = {
      "",
      "RWQ",
      "untrusted comment: x\n",
      "untrusted comment: x\nnot base64\n",
      base64("untrusted comment: x\n" + base64("Ed" + std::string(30, 'k')) + "\n"),
      base64("untrusted comment: x\n" + base64("Xy" + std::string(40, 'k')) + "\n"),
      base64("no comment line\n" + base64("Ed" + std::string(40, 'k')) + "\n"),
      base64(std::string(500, '\xff')),
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(parseMinisignPublicKey(text).ok()) << text;
  }
  // The same filler passes once nothing around it is wrong, which shows that the refusals above
  // come from the form and not from the filler.
  EXPECT_TRUE(parseMinisignPublicKey(base64("Ed" + std::string(40, 'k'))).ok());
}

}  // namespace
}  // namespace vorn
