#pragma once

#include <string>
#include <vector>

// The numbers as %.4g writes them in the C locale, joined by ", "; negative zero stays "-0" and
// every NaN is "nan", whatever its sign.
std::string join_doubles_comma(const std::vector<double>& values);

// A number as a text stream writes it in its initial state (%g, six significant digits).
std::string default_notation(double value);
