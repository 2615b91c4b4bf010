#include "archiver/archive/oem_encoder.h"

#include <iconv.h>

namespace archiver::archive {

OemEncoder::OemEncoder(std::string code_page)
{
    iconv_t cd = ::iconv_open(code_page.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = ::iconv_open(kDefaultOemCodePage, "UTF-8");
    cd_ = cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
}

OemEncoder::~OemEncoder()
{
    if (cd_ != nullptr)
        ::iconv_close(static_cast<iconv_t>(cd_));
}

std::string OemEncoder::to_oem(std::string_view utf8) const
{
    std::string out;
    out.reserve(utf8.size());
    const std::u32string chars = utf8_to_u32(utf8);
    if (cd_ == nullptr) {
        for (char32_t c : chars)
            out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        return out;
    }
    auto cd = static_cast<iconv_t>(cd_);
    // Character by character, so that one the code page lacks costs only itself.
    for (char32_t c : chars) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        std::string one = u32_to_utf8(std::u32string_view(&c, 1));
        char* in = one.data();
        std::size_t in_left = one.size();
        char buf[8];
        char* o = buf;
        std::size_t o_left = sizeof buf;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (::iconv(cd, &in, &in_left, &o, &o_left) == static_cast<std::size_t>(-1) || o == buf)
            out.push_back('?');
        else
            out.append(buf, static_cast<std::size_t>(o - buf));
    }
    return out;
}

}  // namespace archiver::archive
