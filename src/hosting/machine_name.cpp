/*
 * Picks a display name for this computer by reading a small settings file line by line and falling
 * back when that yields nothing.
 */
#include "hosting/machine_name.h"

#include <QFile>

#include "hosting/limits.h"

namespace tolvex::hosting {

namespace {

// A value of the file's shell-like KEY=value lines: quotes around it dropped,
// backslash escapes inside double quotes or bare text undone.
QString unquote(const QString& raw) {
  // Single quotes keep backslashes literal, so this returns before the unescaping below.
  if (raw.size() >= 2 && raw.front() == u'\'' && raw.back() == u'\'') return raw.mid(1, raw.size() - 2);
  QString text = raw;
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') text = text.mid(1, text.size() - 2);
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

QString prettyHostName(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  // The extra byte tells a file over the cap from one exactly at it.
  const QByteArray bytes = file.read(static_cast<qint64>(maxSystemConfigBytes) + 1);
  if (bytes.size() > static_cast<qsizetype>(maxSystemConfigBytes)) return QString();
  QString name;
  for (const QByteArray& raw : bytes.split('\n')) {
    const QByteArray line = raw.trimmed();
    // A later line replaces an earlier one, even with an empty value; the outer trim makes a
    // quoted blank count as empty.
    if (line.startsWith("PRETTY_HOSTNAME=")) name = unquote(QString::fromUtf8(line.mid(16)).trimmed()).trimmed();
  }
  return name;
}

}  // namespace

QString machineName(const QString& machineInfo, const QString& hostName) {
  if (QString pretty = prettyHostName(machineInfo); !pretty.isEmpty()) return pretty;
  if (!hostName.trimmed().isEmpty()) return hostName.trimmed();
  return QStringLiteral("this computer");
}

}  // namespace tolvex::hosting
