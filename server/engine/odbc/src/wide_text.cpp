// GBK <-> UTF-16 for the wide ODBC interface: see wide_text.h.
#include "wide_text.h"

#include <iconv.h>

#include <array>
#include <memory>

#include "zel/gbk.h"

namespace zel::odbc_detail {

namespace {

constexpr SQLWCHAR kQuestion = u'?';

// Both directions as flat tables, built from the C library's GBK converter so
// that this edge maps exactly as every other edge of the system does.
class GbkTables {
 public:
  static const GbkTables& Get() {
    static const std::unique_ptr<GbkTables> tables(new GbkTables());
    return *tables;
  }

  // The character of the double-byte code lead/trail, 0 when there is none.
  SQLWCHAR Decode(unsigned char lead, unsigned char trail) const {
    if (!IsGbkLead(lead) || !IsGbkTrail(trail)) return 0;
    return decode_[(lead - 0x81) * kTrails + (trail - 0x40)];
  }
  // The double-byte code of a BMP character (lead << 8 | trail), 0 when GBK
  // has none. ASCII is not in this table.
  unsigned short Encode(SQLWCHAR c) const { return encode_[c]; }

 private:
  static constexpr int kTrails = 0xFE - 0x40 + 1;

  GbkTables() {
    decode_.fill(0);
    encode_.fill(0);
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;  // every non-ASCII character becomes "?"
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        unsigned char out[4] = {0, 0, 0, 0};
        char* ip = in;
        char* op = reinterpret_cast<char*>(out);
        std::size_t il = 2, ol = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0 || ol != 2)
          continue;
        const SQLWCHAR c = static_cast<SQLWCHAR>(out[0] | (out[1] << 8));
        if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) continue;
        decode_[(lead - 0x81) * kTrails + (trail - 0x40)] = c;
        // Where two codes give one character, the first code is the one written.
        if (encode_[c] == 0) encode_[c] = static_cast<unsigned short>(lead << 8 | trail);
      }
    }
    iconv_close(cd);
  }

  std::array<SQLWCHAR, (0xFE - 0x81 + 1) * kTrails> decode_;
  std::array<unsigned short, 0x10000> encode_;
};

}  // namespace

WideText::WideText(std::string_view gbk) {
  units_.reserve(gbk.size() + 1);
  const GbkTables* tables = nullptr;
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(gbk[i]);
    if (b < 0x80) {
      units_.push_back(b);
      continue;
    }
    if (!tables) tables = &GbkTables::Get();
    SQLWCHAR c = 0;
    if (i + 1 < gbk.size()) c = tables->Decode(b, static_cast<unsigned char>(gbk[i + 1]));
    if (c != 0) {
      units_.push_back(c);
      ++i;
    } else {
      units_.push_back(kQuestion);  // no GBK character starts here: this byte alone
    }
  }
  units_.push_back(0);
}

std::size_t AppendGbk(const SQLWCHAR* units, std::size_t count, std::string& out) {
  std::size_t replaced = 0;
  const GbkTables* tables = nullptr;
  const std::size_t start = out.size();
  out.resize(start + 2 * count);  // at most two bytes a unit
  char* o = out.data() + start;
  for (std::size_t i = 0; i < count; ++i) {
    const SQLWCHAR c = units[i];
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      // A character beyond the BMP is a pair of units: one "?" for both.
      if (c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) ++i;
      *o++ = '?';
      ++replaced;
      continue;
    }
    if (!tables) tables = &GbkTables::Get();
    const unsigned short code = tables->Encode(c);
    if (code == 0) {
      *o++ = '?';
      ++replaced;
    } else {
      *o++ = static_cast<char>(code >> 8);
      *o++ = static_cast<char>(code & 0xFF);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return replaced;
}

std::string GbkText(const SQLWCHAR* units, std::size_t count, std::size_t* replaced) {
  std::string out;
  const std::size_t n = AppendGbk(units, count, out);
  if (replaced) *replaced += n;
  return out;
}

std::string GbkTextZ(const SQLWCHAR* units, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && units[n] != 0) ++n;
  return GbkText(units, n);
}

}  // namespace zel::odbc_detail
