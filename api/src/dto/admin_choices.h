#pragma once

#include <QString>
#include <array>

namespace tobrix::api {

// How the administration user list is ordered. The direction travels separately ("dir").
enum class AdminSort { name, created, lastLogin };

// Which users the list is limited to; no filter at all is the absence of a value.
enum class AdminFilter { google, password, deleting, active };

inline constexpr std::array<AdminSort, 3> kAdminSorts = {AdminSort::name, AdminSort::created,
                                                         AdminSort::lastLogin};
inline constexpr std::array<AdminFilter, 4> kAdminFilters = {AdminFilter::google, AdminFilter::password,
                                                             AdminFilter::deleting, AdminFilter::active};

// The wire strings, sent as the "sort" and "filter" query values; each equals the value's name.
QString wireString(AdminSort sort);
QString wireString(AdminFilter filter);

// "AdminSort." or "AdminFilter." followed by the value's name.
QString toString(AdminSort sort);
QString toString(AdminFilter filter);

}  // namespace tobrix::api
