/*
 * Checks how the text a tool is given for a document becomes a document id. References with "#"
 * are looked up by position in the last listing passed to set(), and other text comes back trimmed
 * as the id itself. Because resolve() does not check the form of such an id, the last test covers
 * the separate UUID check its callers rely on.
 */
#include <agent_tools/document_refs.hpp>

#include <base/uuid.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace agent_tools {
namespace {

// Quotes the text as given: "  #  " keeps its spaces in the message although parsing trims them.
ToolError not_a_reference(const std::string& given) {
  return ToolError(ToolErrorKind::InvalidRequest,
                   "'" + given +
                       "' is not a valid document reference. Use #N where N is the number from list_documents "
                       "output, or pass a full UUID.");
}

// The count of listed documents doubles as the last valid number, since numbering starts at 1.
ToolError not_listed(const std::string& number, std::size_t listed) {
  return ToolError(ToolErrorKind::InvalidRequest, "Document #" + number +
                                                      " not found. Call list_documents first — valid references "
                                                      "are #1 through #" +
                                                      std::to_string(listed) + ".");
}

TEST(DocumentRefsTest, ResolvesAgainstTheLastListing) {
  DocumentRefs refs;
  refs.set({"id-one", "id-two", "id-three"});
  struct Case {
    std::string reference;
    std::expected<std::string, ToolError> expected;
  };
  // Outer spaces, one plus sign and leading zeros are accepted: "#0002" reads as 2 and gives the
  // second id. 18446744073709551615 is the largest unsigned 64-bit number, so it parses and is
  // merely not listed; one more does not parse and gets the other error.
  const std::vector<Case> cases = {
      {"#2", "id-two"},
      {" #2 ", "id-two"},
      {"#+2", "id-two"},
      {"\t#3\n", "id-three"},
      {"#0002", "id-two"},
      {"#-2", std::unexpected(not_a_reference("#-2"))},
      {"#2x", std::unexpected(not_a_reference("#2x"))},
      {"#", std::unexpected(not_a_reference("#"))},
      {"  #  ", std::unexpected(not_a_reference("  #  "))},
      {"#+", std::unexpected(not_a_reference("#+"))},
      {" # 3", std::unexpected(not_a_reference(" # 3"))},
      {"#３", std::unexpected(not_a_reference("#３"))},  // full-width digit
      {"#18446744073709551616", std::unexpected(not_a_reference("#18446744073709551616"))},
      {"#18446744073709551615", std::unexpected(not_listed("18446744073709551615", 3))},
      {"#0", std::unexpected(not_listed("0", 3))},
      {"#4", std::unexpected(not_listed("4", 3))},
      // Not a reference: the text is the id, and the caller checks its form.
      {"  a1b2c3d4-e5f6-7890-abcd-ef1234567890 ", "a1b2c3d4-e5f6-7890-abcd-ef1234567890"},
      {"3", "3"},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refs.resolve(c.reference), c.expected) << "reference '" << c.reference << "'";
  }
}

TEST(DocumentRefsTest, NumbersNeedAListing) {
  DocumentRefs refs;
  // Before the first set() the list is empty, so even 1 is out of range.
  EXPECT_EQ(refs.resolve("#1"), std::unexpected(not_listed("1", 0)));
  refs.set({"id-one"});
  EXPECT_EQ(refs.resolve("#1"), "id-one");
  // An empty listing clears the numbers handed out before.
  refs.set({});
  EXPECT_EQ(refs.resolve("#1"), std::unexpected(not_listed("1", 0)));
}

TEST(DocumentRefsTest, ErrorsAreFinal) {
  DocumentRefs refs;
  const auto resolved = refs.resolve("#x");
  ASSERT_FALSE(resolved);
  // Repeating the same malformed reference cannot succeed, so the error is not marked as worth a
  // retry.
  EXPECT_FALSE(resolved.error().retryable());
  EXPECT_EQ(resolved.error().detail(), std::nullopt);
}

TEST(DocumentRefsTest, DocumentIdsAreHyphenatedUuids) {
  struct Case {
    const char* text;
    bool is_uuid;
  };
  // Letters may have either case, but the hyphens must sit in their places: the text with
  // "a1b2c3d4e-5f6" has the right length and still fails. Surrounding spaces are not trimmed here.
  const Case cases[] = {
      {"a1b2c3d4-e5f6-7890-abcd-ef1234567890", true},
      {"A1B2C3D4-E5F6-7890-ABCD-EF1234567890", true},
      {"a1b2c3d4e5f67890abcdef1234567890", false},
      {"{a1b2c3d4-e5f6-7890-abcd-ef1234567890}", false},
      {"urn:uuid:a1b2c3d4-e5f6-7890-abcd-ef1234567890", false},
      {"a1b2c3d4-e5f6-7890-abcd-ef123456789g", false},
      {"a1b2c3d4e-5f6-7890-abcd-ef1234567890", false},
      {"a1b2c3d4-e5f6-7890-abcd-ef1234567890 ", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(base::is_uuid_text(c.text), c.is_uuid) << c.text;
}

}  // namespace
}  // namespace agent_tools
