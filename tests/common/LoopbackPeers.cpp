#include "LoopbackPeers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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
        // The port was left at 0, so bind takes a free one from the kernel, and getsockname reads
        // back which it was.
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
        // Room for three descriptors besides wake, which goes last: with one fd, wake sits at
        // index 1 and count is 2.
        pollfd polled[4] {};
        nfds_t count = 0;
        for (int fd : fds) {
            polled[count++] = { fd, POLLIN, 0 };
        }
        polled[count++] = { wake, POLLIN, 0 };
        while (::poll(polled, count, -1) < 0) {
        }
        // Wake is looked at first, so a stop wins over data that arrived with it. A hang-up or an
        // error also counts as readable; the recv that follows tells them from data.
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
            // A send may take part of the bytes, hence the loop. Without MSG_NOSIGNAL a peer that
            // has gone would end the test program with SIGPIPE.
            const ssize_t sent = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            done += sent;
        }
        return true;
    }

    // The thread does not read the byte, so the pipe stays readable and later waits return at once
    // too. A thread not started or already joined is skipped, as are descriptors still at -1.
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
        // Lowest byte first: a payload of 300 bytes gives 0x2c 0x01 0x00.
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
    struct Pair
    {
        int client;
        int server;
        bool cutting;
    };
    std::vector<Pair> pairs;
    std::vector<pollfd> polled;
    char buffer[65536];
    while (!m_stalled) {
        polled.clear();
        polled.push_back({ m_wake[0], POLLIN, 0 });
        polled.push_back({ m_listener, POLLIN, 0 });
        for (const Pair& pair : pairs) {
            polled.push_back({ pair.client, POLLIN, 0 });
            polled.push_back({ pair.server, POLLIN, 0 });
        }
        // stall() does not touch the wake pipe, so a poll in progress sleeps on until the next
        // event; the check below then leaves that event's bytes unread.
        while (::poll(polled.data(), nfds_t(polled.size()), -1) < 0) { }
        if (polled[0].revents || m_stalled) {
            break;
        }
        if (polled[1].revents) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client >= 0 ? connectToLoopback(m_target) : -1;
            if (server >= 0) {
                pairs.push_back({ client, server, false });
            } else if (client >= 0) {
                ::close(client);
            }
        }
        // Those polled; one accepted just now waits for the next round.
        const std::size_t watched = (polled.size() - 2) / 2;
        // With two pairs polled, polled holds 6 entries and watched is 2; a third pair accepted in
        // this round goes straight into kept.
        std::vector<Pair> kept(pairs.begin() + std::ptrdiff_t(watched), pairs.end());
        for (std::size_t i = 0; i < watched; ++i) {
            Pair pair = pairs[i];
            const short fromClient = polled[2 + 2 * i].revents;
            const short fromServer = polled[3 + 2 * i].revents;
            bool open = true;
            if (pair.cutting && fromServer) {
                m_cut = true;
                open = false;
            } else if (fromClient || fromServer) {
                // When both ends are readable the client goes first; the server's bytes stay in
                // its socket, and the next poll reports them again.
                const int from = fromClient ? pair.client : pair.server;
                const ssize_t got = ::recv(from, buffer, sizeof(buffer), 0);
                const QByteArray bytes = QByteArray::fromRawData(buffer, int(std::max<ssize_t>(got, 0)));
                if (fromClient && !m_cutPattern.isEmpty() && !m_cut && bytes.contains(m_cutPattern)) {
                    pair.cutting = true;
                }
                // End of stream or an error at either end closes both.
                open = got > 0 && sendAll(fromClient ? pair.server : pair.client, bytes);
            }
            if (open) {
                kept.push_back(pair);
            } else {
                ::close(pair.client);
                ::close(pair.server);
            }
        }
        pairs = kept;
    }
    // Silent from here: every end stays open until the test ends.
    waitReadable({}, m_wake[0]);
    for (const Pair& pair : pairs) {
        ::close(pair.client);
        ::close(pair.server);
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

// The join comes first: run() ends when the client closes or after its second read, the answer to
// the switch. If no client connects, this call keeps waiting, since the wake byte is written by
// the destructor.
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
    // Pieces with zero bytes inside are given with their length; a plain literal would end at the
    // first zero.
    QByteArray greeting;
    greeting.append(char(10)).append("5.5.5-10.11.6-MariaDB").append('\0');
    greeting.append("\x01\x00\x00\x00", 4);                     // connection id
    greeting.append(scramble.left(8)).append('\0');
    // Long password, with database, protocol 4.1, secure connection (lower); plugin auth with
    // length-encoded data (upper); character set utf8mb4; autocommit.
    greeting.append("\x09\x82", 2).append(char(45)).append("\x02\x00", 2).append("\x28\x00", 2);
    // 21 is the scramble's 20 bytes and a closing zero: 8 went out above, 12 and the zero follow
    // below.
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
            // Sequence 2, since the greeting was 0 and the client's login answer is 1; 0xfe marks
            // the request to switch.
            sendAll(client, packet(2, QByteArray("\xfe", 1) + "mysql_clear_password" + '\0' + scramble + '\0'));
        }
    }
    ::close(client);
}
