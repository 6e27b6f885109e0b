#include "LoopbackPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
    // A listening socket on a free loopback port; -1 when none.
    int listenOnLoopback(int* port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 1) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(fd);
            return -1;
        }
        *port = ntohs(address.sin_port);
        return fd;
    }

    int connectToLoopback(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Waits until one of fds is readable or wake is written; the index of a readable fd, -1 on wake.
    int waitReadable(std::initializer_list<int> fds, int wake)
    {
        pollfd polled[4] {};
        nfds_t count = 0;
        for (int fd : fds) {
            polled[count++] = { fd, POLLIN, 0 };
        }
        polled[count++] = { wake, POLLIN, 0 };
        while (::poll(polled, count, -1) < 0) {
        }
        if (polled[count - 1].revents) {
            return -1;
        }
        for (nfds_t i = 0; i + 1 < count; ++i) {
            if (polled[i].revents) {
                return int(i);
            }
        }
        return -1;
    }

    bool sendAll(int fd, const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            done += sent;
        }
        return true;
    }

    void stopThread(std::thread& thread, int wake[2], int listener)
    {
        if (thread.joinable()) {
            const char byte = 0;
            (void)!::write(wake[1], &byte, 1);
            thread.join();
        }
        for (int fd : { wake[0], wake[1], listener }) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // One packet of the client/server protocol: three bytes of length, the sequence number, payload.
    QByteArray packet(quint8 sequence, const QByteArray& payload)
    {
        QByteArray bytes;
        const auto length = quint32(payload.size());
        bytes.append(char(length & 0xff)).append(char((length >> 8) & 0xff)).append(char((length >> 16) & 0xff));
        bytes.append(char(sequence));
        return bytes + payload;
    }
} // namespace

StallingRelay::~StallingRelay()
{
    stopThread(m_thread, m_wake, m_listener);
}

bool StallingRelay::start(int targetPort)
{
    m_target = targetPort;
    m_listener = listenOnLoopback(&m_port);
    if (m_listener < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void StallingRelay::run()
{
    if (waitReadable({ m_listener }, m_wake[0]) != 0) {
        return;
    }
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = connectToLoopback(m_target);
    char buffer[65536];
    while (client >= 0 && server >= 0 && !m_stalled) {
        const int ready = waitReadable({ client, server }, m_wake[0]);
        if (ready < 0 || m_stalled) {
            break;
        }
        const int from = ready == 0 ? client : server;
        const ssize_t got = ::recv(from, buffer, sizeof(buffer), 0);
        if (got <= 0 || !sendAll(ready == 0 ? server : client, QByteArray::fromRawData(buffer, int(got)))) {
            break;
        }
    }
    // Silent from here: both ends stay open until the test ends.
    waitReadable({}, m_wake[0]);
    for (int fd : { client, server }) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

RogueMariaDbServer::~RogueMariaDbServer()
{
    stopThread(m_thread, m_wake, m_listener);
}

bool RogueMariaDbServer::start()
{
    m_listener = listenOnLoopback(&m_port);
    if (m_listener < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

QByteArray RogueMariaDbServer::received()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void RogueMariaDbServer::run()
{
    if (waitReadable({ m_listener }, m_wake[0]) != 0) {
        return;
    }
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return;
    }
    const QByteArray scramble("abcdefghijklmnopqrst", 20);
    QByteArray greeting;
    greeting.append(char(10)).append("5.5.5-10.11.6-MariaDB").append('\0');
    greeting.append("\x01\x00\x00\x00", 4);                     // connection id
    greeting.append(scramble.left(8)).append('\0');
    // Long password, with database, protocol 4.1, secure connection (lower); plugin auth with
    // length-encoded data (upper); character set utf8mb4; autocommit.
    greeting.append("\x09\x82", 2).append(char(45)).append("\x02\x00", 2).append("\x28\x00", 2);
    greeting.append(char(21)).append(QByteArray(10, '\0'));
    greeting.append(scramble.mid(8)).append('\0');
    greeting.append("mysql_native_password").append('\0');
    bool switched = false;
    if (sendAll(client, packet(0, greeting))) {
        char buffer[4096];
        while (waitReadable({ client }, m_wake[0]) == 0) {
            const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                break;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.append(buffer, int(got));
            }
            if (switched) {
                break; // the answer to the switch: all there is to see
            }
            // Whatever the login answer was: ask for the password itself.
            switched = true;
            sendAll(client, packet(2, QByteArray("\xfe", 1) + "mysql_clear_password" + '\0' + scramble + '\0'));
        }
    }
    ::close(client);
}
