#pragma once

// A small tmpfs over a folder, for tests of a full disk and of a read-only
// folder on a real file system. It is mounted in a mount namespace of the
// test process's own (entered once: directly as root, else through a user
// namespace), so nobody else sees it and it goes when the process ends.
// Needs a single-threaded process at the first mount (unshare's rule).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace small_tmpfs {

inline bool write_file(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// Enters a private mount namespace once; the error, or empty. Without root,
// through a user namespace when `user_namespace` (this process then runs as
// root of its own namespace: not for a process that starts cupsd).
inline QString enter_own_mount_namespace(bool user_namespace = true) {
    static QString error = [user_namespace] {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWNS) != 0) {
            if (!user_namespace)
                return QStringLiteral("unshare: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return QStringLiteral("unshare: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            write_file("/proc/self/setgroups", "deny");
            if (!write_file("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1") ||
                !write_file("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1"))
                return QStringLiteral("user namespace: the id maps could not be written");
        }
        // What is mounted here stays here.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("mount --make-rprivate /: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }();
    return error;
}

class SmallTmpfs {
public:
    SmallTmpfs(const QString& folder, qint64 bytes) : _folder(folder) {
        QDir().mkpath(folder);
        _error = enter_own_mount_namespace();
        if (!_error.isEmpty()) return;
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) != 0) {
            _error = QStringLiteral("mount tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        _mounted = true;
    }
    ~SmallTmpfs() {
        if (_mounted) ::umount2(_folder.toLocal8Bit().constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return _mounted; }
    QString error() const { return _error; }
    QString folder() const { return _folder; }
    QString filler_path() const { return _folder + QStringLiteral("/filler"); }

    // Writes a filler file until the file system takes no more byte, then
    // leaves `keep` bytes free again (cut off the filler's end).
    bool fill(qint64 keep = 0) {
        const int fd = ::open(filler_path().toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) return false;
        const QByteArray page(4096, 'f');
        while (::write(fd, page.constData(), static_cast<size_t>(page.size())) > 0) {}
        while (::write(fd, "f", 1) > 0) {}
        const bool full = errno == ENOSPC;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (keep > 0 && size >= keep) (void)::ftruncate(fd, size - keep);
        ::close(fd);
        return full;
    }
    bool free_filler() { return QFile::remove(filler_path()); }

    bool remount(bool read_only) {
        return ::mount(nullptr, _folder.toLocal8Bit().constData(), nullptr,
                       MS_REMOUNT | (read_only ? MS_RDONLY : 0), nullptr) == 0;
    }

private:
    QString _folder;
    QString _error;
    bool _mounted = false;
};

} // namespace small_tmpfs
