/*
 * Turns the administration sort and filter values into text. The wireString switches hold the
 * spelling and toString only puts the type name in front, so changing a wire string changes both
 * forms.
 */
#include "api/src/dto/admin_choices.h"

namespace tobrix::api {

QString wireString(AdminSort sort) {
    switch (sort) {
        case AdminSort::name:
            return QStringLiteral("name");
        case AdminSort::created:
            return QStringLiteral("created");
        case AdminSort::lastLogin:
            return QStringLiteral("lastLogin");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; it gives a null
    // QString.
    return {};
}

QString wireString(AdminFilter filter) {
    switch (filter) {
        case AdminFilter::google:
            return QStringLiteral("google");
        case AdminFilter::password:
            return QStringLiteral("password");
        case AdminFilter::deleting:
            return QStringLiteral("deleting");
        case AdminFilter::active:
            return QStringLiteral("active");
    }
    return {};
}

QString toString(AdminSort sort) {
    return QStringLiteral("AdminSort.") + wireString(sort);
}

QString toString(AdminFilter filter) {
    return QStringLiteral("AdminFilter.") + wireString(filter);
}

}  // namespace tobrix::api
