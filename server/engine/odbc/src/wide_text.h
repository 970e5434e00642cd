// Private to zel_odbc: the one conversion between the system's GBK texts and
// the UTF-16 of the wide ODBC interface.
//
// GBK to UTF-16: ASCII bytes map to themselves; a byte sequence that is no GBK
// character becomes "?". UTF-16 to GBK: a character GBK cannot hold (one
// beyond the Basic Multilingual Plane, a lone surrogate, or a BMP character
// outside GBK) becomes "?" and is counted, so that callers can say how many
// were replaced. The tables are built once per process, thread-safely.
#pragma once

#ifndef ZEL_ODBC_INTERNAL
#error "wide_text.h is private to the zel_odbc library"
#endif

#include <sql.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zel::odbc_detail {

static_assert(sizeof(SQLWCHAR) == 2, "the wide interface is UTF-16");

// UTF-16 code units ended by one NUL unit that size() does not count: data()
// is ready for a call that takes a NUL-ended or a counted text.
class WideText {
 public:
  explicit WideText(std::string_view gbk);
  SQLWCHAR* data() noexcept { return units_.data(); }
  // Code units without the ending NUL.
  std::size_t size() const noexcept { return units_.size() - 1; }

 private:
  std::vector<SQLWCHAR> units_;
};

// Appends the GBK text of count UTF-16 units to out. Returns the number of
// characters that were written as "?" because GBK cannot hold them.
std::size_t AppendGbk(const SQLWCHAR* units, std::size_t count, std::string& out);

// The GBK text of count UTF-16 units; *replaced (when given) gets the count of
// characters written as "?" added.
std::string GbkText(const SQLWCHAR* units, std::size_t count, std::size_t* replaced = nullptr);

// The GBK text of a NUL-ended unit buffer of at most capacity units.
std::string GbkTextZ(const SQLWCHAR* units, std::size_t capacity);

}  // namespace zel::odbc_detail
