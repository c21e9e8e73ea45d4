#include "resources/format.h"

#include "resources/strings.h"

#include <cstdio>

namespace velmora {
namespace {

struct Spec {
    bool left = false, zero = false, plus = false, blank = false;
    int width = -1;
    int precision = -1;
};

void pad(std::string& out, std::string_view body, const Spec& spec, bool numeric) {
    const int width = spec.width < 0 ? 0 : spec.width;
    const std::size_t n = body.size();
    if (static_cast<std::size_t>(width) <= n) {
        out.append(body);
        return;
    }
    const std::size_t fill = static_cast<std::size_t>(width) - n;
    if (spec.left) {
        out.append(body);
        out.append(fill, ' ');
    } else if (spec.zero && numeric) {
        // Zeros go after the sign.
        std::size_t signLen = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
        out.append(body.substr(0, signLen));
        out.append(fill, '0');
        out.append(body.substr(signLen));
    } else {
        out.append(fill, ' ');
        out.append(body);
    }
}

std::string digits(std::uint64_t v, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[32];
    int i = 0;
    do {
        buf[i++] = set[v % base];
        v /= base;
    } while (v != 0);
    std::string s;
    while (i > 0) s.push_back(buf[--i]);
    return s;
}

std::string signedDecimal(std::int64_t v, const Spec& spec) {
    const bool negative = v < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    std::string body = digits(magnitude, 10, false);
    if (spec.precision > 0) {
        // Fixed point: the last `precision` digits are the decimals.
        const std::size_t p = static_cast<std::size_t>(spec.precision);
        if (body.size() <= p) body.insert(0, p + 1 - body.size(), '0');
        body.insert(body.size() - p, 1, '.');
    }
    if (negative)
        body.insert(0, 1, '-');
    else if (spec.plus)
        body.insert(0, 1, '+');
    else if (spec.blank)
        body.insert(0, 1, ' ');
    return body;
}

std::string twoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v < 0 ? 0 : v);
    return buf;
}

}  // namespace

void vformatText(std::string& out, std::string_view format, const FormatArg* args, std::size_t count) {
    std::size_t next = 0;
    auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };

    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (++i >= format.size()) break;
        if (format[i] == '%') {
            out.push_back('%');
            continue;
        }
        Spec spec;
        for (; i < format.size(); ++i) {
            const char f = format[i];
            if (f == '-')
                spec.left = true;
            else if (f == '0')
                spec.zero = true;
            else if (f == '+')
                spec.plus = true;
            else if (f == ' ')
                spec.blank = true;
            else
                break;
        }
        if (i < format.size() && format[i] == '*') {
            const FormatArg* a = take();
            spec.width = (a && a->kind() == FormatArg::Kind::Int) ? static_cast<int>(a->asInt()) : 0;
            if (spec.width < 0) {
                spec.left = true;
                spec.width = -spec.width;
            }
            ++i;
        } else {
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (format[i] - '0');
                if (spec.width > 100000) spec.width = 100000;
                ++i;
            }
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            spec.precision = 0;
            if (i < format.size() && format[i] == '*') {
                const FormatArg* a = take();
                spec.precision = (a && a->kind() == FormatArg::Kind::Int) ? static_cast<int>(a->asInt()) : 0;
                ++i;
            } else {
                while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                    spec.precision = spec.precision * 10 + (format[i] - '0');
                    if (spec.precision > 100) spec.precision = 100;
                    ++i;
                }
            }
        }
        // Length prefixes carry no meaning: every integer argument is 64-bit.
        if (format.substr(i, 3) == "I64") i += 3;
        while (i < format.size() && (format[i] == 'l' || format[i] == 'h')) ++i;
        if (i >= format.size()) break;

        const char conv = format[i];
        const FormatArg* a = take();
        if (!a) continue;
        switch (conv) {
            case 'd':
            case 'i':
                if (a->kind() == FormatArg::Kind::Int) pad(out, signedDecimal(a->asInt(), spec), spec, true);
                break;
            case 'u':
                if (a->kind() == FormatArg::Kind::Int)
                    pad(out, digits(static_cast<std::uint64_t>(a->asInt()), 10, false), spec, true);
                break;
            case 'x':
            case 'X':
                if (a->kind() == FormatArg::Kind::Int) {
                    std::string body = digits(static_cast<std::uint64_t>(a->asInt()), 16, conv == 'X');
                    if (spec.precision > 0 && body.size() < static_cast<std::size_t>(spec.precision))
                        body.insert(0, static_cast<std::size_t>(spec.precision) - body.size(), '0');
                    pad(out, body, spec, true);
                }
                break;
            case 'c':
                if (a->kind() == FormatArg::Kind::Int) {
                    // "%*c" repeats the character `width` times.
                    const int times = spec.width < 0 ? 1 : spec.width;
                    out.append(static_cast<std::size_t>(times), static_cast<char>(a->asInt()));
                }
                break;
            case 's': {
                std::string_view text;
                if (a->kind() == FormatArg::Kind::Text)
                    text = a->asText();
                else if (a->kind() == FormatArg::Kind::Int && a->asInt() >= 0 && a->asInt() < kMaxStringId)
                    text = stringText(static_cast<unsigned>(a->asInt()));
                if (spec.precision >= 0 && text.size() > static_cast<std::size_t>(spec.precision))
                    text = text.substr(0, static_cast<std::size_t>(spec.precision));
                pad(out, text, spec, false);
                break;
            }
            case 'D':
                if (a->kind() == FormatArg::Kind::Date) {
                    const FormatDate d = a->asDate();
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", d.year, d.month, d.day);
                    pad(out, buf, spec, false);
                }
                break;
            case 'T':
                if (a->kind() == FormatArg::Kind::Time) {
                    const FormatTime t = a->asTime();
                    std::string body = twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
                    if (spec.precision >= 1) {
                        const int p = spec.precision > 3 ? 3 : spec.precision;
                        char buf[8];
                        std::snprintf(buf, sizeof buf, "%03d", t.millisecond < 0 ? 0 : t.millisecond % 1000);
                        body.push_back('.');
                        body.append(buf, static_cast<std::size_t>(p));
                    }
                    pad(out, body, spec, false);
                }
                break;
            default: break;
        }
    }
}

}  // namespace velmora
