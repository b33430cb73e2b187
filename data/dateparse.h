#pragma once
// Reading date and time texts under a locale profile: numeric dates in the
// profile's short-date order (with the other orders tried when that gives no
// valid date), month names and abbreviations, times with AM/PM, two-digit
// years in 1930..2029, and a time without a date (the zero date).
#include "data/localeprofile.h"
#include "data/value.h"

#include <optional>

namespace rln {

std::optional<Date> parseDate(const QString& text, const LocaleProfile& profile = LocaleProfile::current());
bool isDate(const QString& text, const LocaleProfile& profile = LocaleProfile::current());
// Raises TypeMismatch for a text that is no date.
Date cdate(const QString& text, const LocaleProfile& profile = LocaleProfile::current());

} // namespace rln
