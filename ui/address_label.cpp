/*
 * Drops the user info from a copy, because authority() would include it.
 */
#include "address_label.h"

QString hostLabel(const QUrl& address) {
    QUrl withoutUser = address;
    withoutUser.setUserInfo({});
    return withoutUser.authority();
}
