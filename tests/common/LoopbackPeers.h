#pragma once

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <thread>

// Stand-ins that sit on a loopback port for one connection, each on its own thread (the code under
// test blocks its caller while it talks to them). Both are stopped and joined when the object goes.

// Forwards each connection to a real server on targetPort until stall() is called; from then on it
// forwards nothing more in either direction and closes nothing, like a server that went silent.
// cutAfter() makes it drop one connection instead, at a chosen statement.
class StallingRelay
{
public:
    StallingRelay() = default;
    ~StallingRelay();
    StallingRelay(const StallingRelay&) = delete;
    StallingRelay& operator=(const StallingRelay&) = delete;

    // False when no loopback port can be taken.
    bool start(int targetPort);
    int port() const { return m_port; }
    void stall() { m_stalled = true; }
    // Once: the first bytes a client sends that hold pattern are forwarded; when the server's answer
    // arrives, that connection is closed at both ends instead (the statement ran, its answer is lost).
    // The pattern must be whole in one read, as a statement's first bytes are. Before start().
    void cutAfter(const QByteArray& pattern) { m_cutPattern = pattern; }
    // True once the cut was made.
    bool cut() const { return m_cut; }

private:
    void run();

    int m_listener = -1;
    int m_wake[2] = { -1, -1 };
    int m_port = 0;
    int m_target = 0;
    std::atomic<bool> m_stalled { false };
    QByteArray m_cutPattern;
    std::atomic<bool> m_cut { false };
    std::thread m_thread;
};

// Answers one connection as a MariaDB server would: a handshake offering mysql_native_password,
// then, whatever the client answers, a request to switch to mysql_clear_password (which sends the
// password itself). Records every byte the client sends until it closes the connection.
class RogueMariaDbServer
{
public:
    RogueMariaDbServer() = default;
    ~RogueMariaDbServer();
    RogueMariaDbServer(const RogueMariaDbServer&) = delete;
    RogueMariaDbServer& operator=(const RogueMariaDbServer&) = delete;

    bool start();
    int port() const { return m_port; }
    // Every byte received, once the client has closed the connection (waits for that).
    QByteArray received();

private:
    void run();

    int m_listener = -1;
    int m_wake[2] = { -1, -1 };
    int m_port = 0;
    std::mutex m_mutex;
    QByteArray m_received;
    std::thread m_thread;
};
