#pragma once
// The program's printf-like formatter. One compiled core (vformatText) with a thin typed front.
//
// Beyond printf:
//   %s      also takes a string-table id (an integer below 65536)
//   %0.1d   an integer with a precision is a fixed-point number with that many decimals
//   %D      a date (FormatDate): four-digit year, two-digit month and day, separated by points
//   %T      a time (FormatTime): hh:mm:ss; with precision 1-3 a point and that many digits of the second
//   %*c     repeats a character (the width comes from the arguments)
//   %I64d   a 64-bit integer (every integer argument is 64-bit here; the prefix is accepted)
// Supported conversions: d i u x X c s D T %, flags - 0 + blank, width and precision (also *).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmora {

struct FormatDate {
    int year = 0, month = 0, day = 0;
};

struct FormatTime {
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class FormatArg {
public:
    enum class Kind { Int, Text, Date, Time };
    template <typename T>
    requires std::is_integral_v<T> FormatArg(T v) : kind_(Kind::Int), int_(static_cast<std::int64_t>(v)) {}
    FormatArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
    FormatArg(const char* s) : kind_(Kind::Text), text_(s ? std::string_view(s) : std::string_view("(null)")) {}
    FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
    FormatArg(FormatDate d) : kind_(Kind::Date), date_(d) {}
    FormatArg(FormatTime t) : kind_(Kind::Time), time_(t) {}

    Kind kind() const { return kind_; }
    std::int64_t asInt() const { return int_; }
    std::string_view asText() const { return text_; }
    FormatDate asDate() const { return date_; }
    FormatTime asTime() const { return time_; }

private:
    Kind kind_;
    std::int64_t int_ = 0;
    std::string_view text_;
    FormatDate date_{};
    FormatTime time_{};
};

// Appends the formatted text to `out`. A conversion with a missing or mismatched argument
// writes nothing for that conversion.
void vformatText(std::string& out, std::string_view format, const FormatArg* args, std::size_t count);

template <typename... Args>
std::string formatText(std::string_view format, const Args&... args) {
    std::string out;
    if constexpr (sizeof...(Args) == 0) {
        vformatText(out, format, nullptr, 0);
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        vformatText(out, format, list, sizeof...(Args));
    }
    return out;
}

// Writes at most `size` - 1 characters and a terminating zero; returns the full length the
// text would have had.
template <typename... Args>
std::size_t formatTo(char* buffer, std::size_t size, std::string_view format, const Args&... args) {
    const std::string text = formatText(format, args...);
    if (size > 0) {
        const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
        text.copy(buffer, n);
        buffer[n] = '\0';
    }
    return text.size();
}

}  // namespace velmora
