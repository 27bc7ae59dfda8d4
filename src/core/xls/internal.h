#pragma once
// The layers behind writeWorkbook and readWorkbook, apart so the tests can
// reach the container and the workbook stream one at a time.
#include <string>
#include <string_view>
#include <vector>

#include "core/xls/xls.h"

namespace kestro::xls::detail {

// UTF-8 to UTF-16 (outside the BMP as surrogate pairs); a byte that is not
// part of a well-formed sequence becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view utf16);

// The BIFF8 workbook stream for the sheets, unpadded. Throws Error 5 for
// sheets Excel could not open (see writeWorkbook).
std::string buildWorkbookStream(const std::vector<Sheet>& sheets);
// Parses a workbook stream; anything it cannot read throws Error 13.
std::vector<Sheet> parseWorkbookStream(std::string_view stream);

// A compound document holding one stream named "Workbook". A stream under
// 4096 bytes goes to the mini stream, as the container format wants.
std::string buildCompound(std::string_view workbookStream);
// The "Workbook" (or "Book") stream of a compound document, from regular or
// mini sectors; anything it cannot read throws Error 13.
std::string readCompoundStream(std::string_view file);
// The first eight bytes of every compound document.
inline constexpr char kCompoundSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

}  // namespace kestro::xls::detail
