#include "services/mailto.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

struct Case {
  const char* url;
  const char* passed;
};

TEST(Mailto, KeepsOnlyTheStandardFields) {
  const Case cases[] = {
      {"mailto:x@example.org?attach=/home/user/.ssh/id_rsa", "mailto:x@example.org"},
      {"mailto:x@example.org?subject=Hi%20there&attach=%2Fetc%2Fpasswd&body=a%26b",
       "mailto:x@example.org?subject=Hi%20there&body=a%26b"},
      {"mailto:x@example.org?Attachment=a&ATTACH=b&X-Mailer=c&subject=s",
       "mailto:x@example.org?subject=s"},
      // Names in any case or escaped are the same names; so are the names they hide.
      {"mailto:?TO=a@b.c&Cc=d@e.f&BCC=g@h.i&In-Reply-To=%3Cid%40x%3E&Body=b&SUBJECT=s",
       "mailto:?TO=a@b.c&Cc=d@e.f&BCC=g@h.i&In-Reply-To=%3Cid%40x%3E&Body=b&SUBJECT=s"},
      {"mailto:x@example.org?%61ttach=/etc/passwd&%73ubject=s", "mailto:x@example.org?%73ubject=s"},
      // The address part stays as written, escapes and several addresses included.
      {"mailto:a%2Bb@example.org,c@example.org", "mailto:a%2Bb@example.org,c@example.org"},
      {"mailto:%22not%40me%22@example.org?body=x", "mailto:%22not%40me%22@example.org?body=x"},
      {"MAILTO:x@example.org?attach=a", "MAILTO:x@example.org"},
      // Fields without a value, empty fields and a fragment go.
      {"mailto:x@example.org?subject&body=b&&", "mailto:x@example.org?body=b"},
      {"mailto:x@example.org?subject=a#&attach=/etc/passwd", "mailto:x@example.org?subject=a"},
      {"mailto:x@example.org?", "mailto:x@example.org"},
      {"mailto:x@example.org", "mailto:x@example.org"},
      // A field's value may hold "=" and escaped separators; it is kept whole.
      {"mailto:x@example.org?body=a=b%3Fc%26attach=d",
       "mailto:x@example.org?body=a=b%3Fc%26attach=d"},
      // Other links are not touched.
      {"https://example.org/?attach=x", "https://example.org/?attach=x"},
      {"tel:+4912345", "tel:+4912345"},
  };
  for (const auto& c : cases) EXPECT_EQ(withStandardMailtoFields(c.url), c.passed) << c.url;
}

}  // namespace
}  // namespace vorn
