/*
 * Reads the three settings first, then tests them in a fixed order and stops at the first error,
 * so one call shows at most one message box. A full WindowSettings comes back only when none of
 * them holds an error.
 */
#include "window_settings.h"

#include <QMessageBox>

#include "celldb/station_split.h"
#include "core/settings.h"

namespace {

constexpr const char* kStartErrorTitle = "CellSpot 无法启动";

bool reportIfUnusable(const cellspot::SettingValue& setting, QWidget* parent) {
    const auto* error = std::get_if<cellspot::SettingError>(&setting);
    if (error == nullptr) {
        return false;
    }
    // Both texts go into one arg() call, so a "%1" inside either is left alone.
    QMessageBox box(
        QMessageBox::Critical, QString::fromUtf8(kStartErrorTitle),
        QStringLiteral("设置 %1 无法使用。\n\n%2")
            .arg(QString::fromStdString(error->variable), QString::fromStdString(error->message())),
        QMessageBox::Ok, parent);
    box.exec();
    return true;
}

}  // namespace

std::optional<WindowSettings> readWindowSettings(QWidget* parent) {
    const cellspot::SettingValue key = cellspot::sealingKey();
    const cellspot::SettingValue base = cellspot::mapBase();
    const cellspot::celldb::GnbBitsSetting gnbBits = cellspot::celldb::gnbBitsFromEnvironment();
    if (reportIfUnusable(key, parent) || reportIfUnusable(base, parent)) {
        return std::nullopt;
    }
    // This error is a bare string, so it is wrapped with its variable name to use the same box.
    if (const auto* error = std::get_if<std::string>(&gnbBits)) {
        reportIfUnusable(cellspot::SettingError{cellspot::celldb::kGnbBitsVariable, *error},
                         parent);
        return std::nullopt;
    }
    return WindowSettings{std::get<std::u16string>(key), std::get<std::u16string>(base),
                          std::get<int>(gnbBits)};
}
