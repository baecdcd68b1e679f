/*
 * Runs a dbus-daemon of its own in a temporary folder, so tests can talk D-Bus without the
 * machine's buses. The constructor writes a configuration, forks the daemon and reads its address
 * from a pipe. When a step fails, it stores a text in error_ and leaves the address unset. Stop
 * ends the process, and the destructor then deletes the folder.
 */
#include "bluez/mock/PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace bluez_mock {

PrivateBus::PrivateBus(bool denyBluez) {
  // A writable array, since mkdtemp replaces the X characters in place.
  char folderTemplate[] = "/tmp/orvel-bluez-XXXXXX";
  if (!mkdtemp(folderTemplate)) {
    error_ = "cannot create a temporary folder";
    return;
  }
  folder_ = folderTemplate;
  std::string config = folder_ + "/bus.conf";
  {
    // The inner block closes the file, and so flushes it, before the daemon reads it.
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << folder_
        << "/bus</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
        << (denyBluez ? "    <deny send_destination=\"org.bluez\"/>\n" : "")
        << "  </policy>\n"
           "</busconfig>\n";
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    error_ = "cannot create a pipe";
    return;
  }
  // Must live until exec, as argv only borrows its characters.
  std::string configArgument = "--config-file=" + config;
  const char* argv[] = {"dbus-daemon", configArgument.c_str(), "--nofork",
                        "--nopidfile", "--print-address=1",    nullptr};
  // The daemon's own complaints (it cannot raise its descriptor limit in a container) go to a
  // file beside its socket instead of the test output.
  int logFd = open((folder_ + "/daemon.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = fork();
  if (pid_ == 0) {
    // Only system calls between fork and exec: the test process has other threads.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(pipeFds[1], STDOUT_FILENO);
    if (logFd >= 0) dup2(logFd, STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execv("/usr/bin/dbus-daemon", const_cast<char* const*>(argv));
    // Reached only if exec failed; the parent then sees the pipe close without an address.
    _exit(127);
  }
  // With this end still open, the read below would never see end of file if the daemon died.
  close(pipeFds[1]);
  if (logFd >= 0) close(logFd);
  if (pid_ < 0) {
    close(pipeFds[0]);
    error_ = "cannot start dbus-daemon";
    return;
  }
  std::string line;
  pollfd readable{pipeFds[0], POLLIN, 0};
  // Each wait lasts up to ten seconds, and the address may arrive in pieces.
  while (line.find('\n') == std::string::npos && poll(&readable, 1, 10000) > 0) {
    char buffer[256];
    ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  auto end = line.find('\n');
  if (end == std::string::npos || end == 0) {
    error_ = "dbus-daemon printed no address";
    return;
  }
  address_ = line.substr(0, end);
}

void PrivateBus::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    // Makes a second Stop, such as the destructor's, do nothing.
    pid_ = -1;
  }
}

PrivateBus::~PrivateBus() {
  // The daemon goes first because its socket and log lie in the folder.
  Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

}  // namespace bluez_mock
