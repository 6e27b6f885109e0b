/*
 * Reads and appends to files that must be regular ones, refusing folders, devices and pipes with
 * an Exception. Reading checks the name before opening and the descriptor after it, then collects
 * the content in blocks under a size limit. Appending relies on open flags to refuse a link at the
 * name and then checks the descriptor as well. After the open, checks and transfers use that
 * descriptor, so a later change of the name does not affect them.
 */
#include "base/RegularFile.h"

#include "base/Exception.h"
#include "base/SystemReason.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
    QString shown(const QString& path)
    {
        return QDir::toNativeSeparators(path);
    }

    // The error is passed in as a number because building the message may change errno.
    [[noreturn]] void failOpening(const QString& path, int error)
    {
        throw Exception(
            QStringLiteral("Não foi possível abrir o arquivo %1 (%2).").arg(shown(path), SystemReason::of(error)));
    }

    [[noreturn]] void failNotRegular(const QString& path)
    {
        throw Exception(QStringLiteral("%1 não é um arquivo comum (é uma pasta, um dispositivo ou um pipe) e "
                                       "não será usado. Apague-o ou troque-o pelo arquivo certo.")
                            .arg(shown(path)));
    }

    [[noreturn]] void failTooLarge(const QString& path, qint64 limit)
    {
        // Whole mebibytes are shown as MB and other limits in bytes: 1048576 reads "1 MB", 1500
        // reads "1500 bytes".
        throw Exception(QStringLiteral("O arquivo %1 é grande demais (mais de %2) e não será lido. "
                                       "Verifique se é o arquivo certo.")
                            .arg(shown(path), limit % (1024 * 1024) == 0
                                     ? QStringLiteral("%1 MB").arg(limit / (1024 * 1024))
                                     : QStringLiteral("%1 bytes").arg(limit)));
    }

    // Owns one descriptor and closes it on every way out, the throwing ones included. It cannot be
    // copied, since two owners would close the same number twice, and the second close could hit a
    // file opened in between.
    class Descriptor
    {
    public:
        explicit Descriptor(int fd)
            : m_fd(fd)
        {
        }
        ~Descriptor()
        {
            // A failed open leaves a negative number here, and there is nothing to close.
            if (m_fd >= 0) {
                ::close(m_fd);
            }
        }
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        int get() const { return m_fd; }

    private:
        int m_fd;
    };
} // namespace

namespace RegularFile {
    QByteArray read(const QString& path, qint64 limit)
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat named;
        // Looked at before opening: opening a device or a pipe may block or act on its own.
        if (::stat(native.constData(), &named) != 0) {
            failOpening(path, errno);
        }
        if (!S_ISREG(named.st_mode)) {
            failNotRegular(path);
        }
        // O_NONBLOCK keeps the open from hanging if a pipe took the name after the check, and
        // O_NOCTTY keeps a terminal from becoming the process's controlling one.
        const Descriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0) {
            failOpening(path, errno);
        }
        struct stat opened;
        // The name may have been swapped between the look and the open.
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            failNotRegular(path);
        }
        // Refuses an oversized file before reading any of it. A file of exactly limit bytes
        // passes.
        if (opened.st_size > limit) {
            failTooLarge(path, limit);
        }
        QByteArray content;
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            if (got < 0) {
                // A signal interrupted the call before any byte arrived; nothing is lost by asking
                // again.
                if (errno == EINTR) {
                    continue;
                }
                throw Exception(
                    QStringLiteral("Não foi possível ler o arquivo %1 (%2).").arg(shown(path), SystemReason::last()));
            }
            // Zero bytes mean the end of the file, the only way out of the loop without an
            // exception.
            if (got == 0) {
                return content;
            }
            // A file that grows while it is read is held to the same limit.
            if (content.size() + got > limit) {
                failTooLarge(path, limit);
            }
            content.append(buffer, got);
        }
    }

    void append(const QString& path, const QByteArray& bytes)
    {
        const QByteArray native = QFile::encodeName(path);
        // O_APPEND puts each write at the file's current end, even when another process appends
        // too. O_NOFOLLOW refuses a link only in the last part of the path; links among its
        // folders are still followed. The mode 0666 applies only to a file created here and is
        // reduced by the umask.
        const Descriptor fd(::open(native.constData(),
                                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                   0666));
        if (fd.get() < 0) {
            // Saved first because isLink makes a system call of its own, which may change errno.
            const int error = errno;
            // ELOOP also comes from too many links among the folders of the path, so the name
            // itself is checked before the user is told to delete a link.
            if (error == ELOOP && isLink(path)) {
                throw Exception(QStringLiteral("%1 é um link simbólico e, por segurança, não será usado. "
                                               "Apague o link.")
                                    .arg(shown(path)));
            }
            failOpening(path, error);
        }
        struct stat opened;
        // O_NOFOLLOW keeps out links only; a device or a pipe with a reader can still open, and is
        // refused here before a byte is written.
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            failNotRegular(path);
        }
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw Exception(QStringLiteral("Não foi possível gravar no arquivo %1 (%2).")
                                    .arg(shown(path), SystemReason::last()));
            }
            // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
            // A failure midway leaves the part already appended in the file.
            done += put;
        }
    }

    // lstat looks at the link itself rather than its target, which is why a dangling link is still
    // found. A missing name gives false.
    bool isLink(const QString& path)
    {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    }
} // namespace RegularFile
