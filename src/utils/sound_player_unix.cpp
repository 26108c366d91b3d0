#include "utils/sound_player.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace sound_player {

bool start_detached(const std::string& program, const std::filesystem::path& file) {
    // startDetached reports a failed exec (program missing) as false and
    // leaves the child to run on its own; no shell is involved.
    return QProcess::startDetached(QString::fromStdString(program),
                                   QStringList{QFile::decodeName(file.c_str())});
}

} // namespace sound_player
