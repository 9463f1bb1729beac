/*
 * Runs the binary on a pseudo terminal. The constructor opens the pair, forks and keeps the master
 * end, through which type() sends keys and wait_for() collects what arrives into output.
 * wait_exit() reaps the child and sets pid to -1, and hang_up() sets master to -1; the other
 * methods test these values to know whether a child or a terminal is left.
 */
#include "support/pty_session.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void exec_memtap(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string binary = MEMTAP_BINARY;
    argv.push_back(binary.data());
    // execve takes writable char pointers, so the arguments are copied; argv points into the
    // copies, which must stay unchanged and in scope until the call.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char lang[] = "LC_ALL=C.UTF-8";
    char term[] = "TERM=xterm";
    char* env[] = {path, lang, term, nullptr};
    execve(binary.c_str(), argv.data(), env);
    // Reached when execve fails: _exit ends the forked child without running the test program's
    // exit handlers or flushing its buffered output a second time.
    _exit(127);
}

} // namespace

PtySession::PtySession(const std::vector<std::string>& args, bool controlling,
                       const std::string& stdout_path) {
    int slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        return;
    }
    pid = fork();
    if (pid == 0) {
        close(master);
        // TIOCSCTTY needs a session leader that has no controlling terminal yet, so setsid() comes
        // first.
        setsid();
        if (controlling) {
            ioctl(slave, TIOCSCTTY, 0);
        }
        int out = slave;
        if (!stdout_path.empty()) {
            out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        dup2(slave, 0);
        dup2(out, 1);
        dup2(slave, 2);
        exec_memtap(args);
    }
    // If the parent kept its copy open, the master would not report a hang-up when the child ends.
    close(slave);
}

PtySession::~PtySession() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    hang_up();
}

void PtySession::type(const std::string& keys) {
    if (master >= 0) {
        ssize_t written = write(master, keys.data(), keys.size());
        (void)written;
    }
}

bool PtySession::wait_for(const std::string& text, double seconds) {
    auto start = std::chrono::steady_clock::now();
    // The search covers output from its beginning, so text that arrived during an earlier call
    // succeeds at once.
    while (output.find(text) == std::string::npos) {
        if (master < 0 || seconds_since(start) > seconds) {
            return false;
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            output.append(buffer, static_cast<size_t>(n));
        }
    }
    return true;
}

void PtySession::hang_up() {
    if (master >= 0) {
        close(master);
        master = -1;
    }
}

int PtySession::wait_exit(double seconds) {
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        if (master >= 0) {
            wait_for("\x01never\x01", 0.05); // keeps the terminal's buffer drained
        } else {
            usleep(20 * 1000);
        }
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (seconds_since(start) > seconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    // The child is reaped; -1 keeps the destructor from signalling a process that has since taken
    // the number.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool make_fresh_state(const std::string& path) {
    std::string command =
        std::string(MEMTAP_BINARY) + " --state='" + path + "' Q </dev/null >/dev/null";
    return std::system(command.c_str()) == 0;
}
