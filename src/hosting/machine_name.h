// The name texts use for this computer.
#pragma once

#include <QString>
#include <QSysInfo>

namespace tolvex::hosting {

// The pretty host name (PRETTY_HOSTNAME in `machineInfo`), else `hostName`,
// else "this computer".
QString machineName(const QString& machineInfo = QStringLiteral("/etc/machine-info"),
                    const QString& hostName = QSysInfo::machineHostName());

}  // namespace tolvex::hosting
