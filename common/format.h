#pragma once
// Number and text formatting with the rounding rules the desks show: fixed precision on the
// exact binary value with ties to even (as snprintf rounds), "-0" kept for negative zero.
#include <cstddef>
#include <string>
#include <string_view>

namespace common {

struct FixedFormat {
    int decimals = 0;
    bool plus = false;      // "+" before non-negative values
    bool grouping = false;  // "," between groups of three integer digits
};

// Fixed point: decimals, optional sign and comma grouping. NaN is "nan", infinities "inf"/"-inf".
std::string format_fixed(double v, const FixedFormat& f);

// A format spec as the desks write them: ",.2f", "+,.0f", ",.0f", ".1f" and the printf forms
// "%.1f", "%.0f" (optionally with "+" and "," before the precision). Throws std::invalid_argument
// on a spec outside that family.
std::string format_spec(double v, std::string_view spec);

// A formatted number as a display shows it: one that rounds to zero carries no sign ("-0" and
// "+0.0" read "0" and "0.0"); any other text is returned as it is. The specs above keep "-0" for
// the files and records that are written with them.
std::string unsigned_zero(std::string text);
// format_fixed and format_spec through unsigned_zero: the one rule every display uses.
std::string shown_fixed(double v, const FixedFormat& f);
std::string shown_spec(double v, std::string_view spec);

// Exponent form with an explicit sign, two decimals and a signed exponent of two digits at
// least ("+1.23e-04", "-5.00e+12", ties to even); NaN is "nan", infinities "+inf"/"-inf".
std::string format_exp_signed(double v);

// Shortest text that reads back to the same double; whole numbers keep ".0" ("3.0", "1e+16").
std::string shortest_repr(double v);

// Rounds to n decimals, ties to even on the exact binary value (round(2.675, 2) == 2.67).
double round_to(double x, int n);

// Inserts "," between groups of three digits of the integer part of a plain decimal text.
std::string group_thousands(std::string_view decimal_text);

// The text without leading and trailing ASCII white space (blank, tab, CR, LF, FF, VT).
std::string_view trim(std::string_view s);

// The text with its ASCII capitals made small; every other byte as it is, whatever the locale.
std::string lower_ascii(std::string_view s);

// Number of Unicode code points in UTF-8 text (a stray continuation byte counts alone).
std::size_t code_point_count(std::string_view utf8);
// The first n code points of UTF-8 text.
std::string truncate_code_points(std::string_view utf8, std::size_t n);

}  // namespace common
