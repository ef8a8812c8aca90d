/*
 * Starts qbgfx in a child process and hands back its exit status with all it wrote. Each call
 * makes a temporary folder of its own, puts the input there as a file and forks; the child points
 * its standard streams at files in that folder and becomes the program. The parent waits for it to
 * end before it reads the output files and removes the folder.
 */
#include "QbgfxProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qb::test {

namespace {

std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ProcessResult RunQbgfx(const std::vector<std::string>& args, const std::string& input, const std::string& cwd,
                       long fileSizeLimit) {
  // Standard streams go through files: no pipe can fill up and block.
  char dirTemplate[] = "/tmp/qbgfx-run-XXXXXX";
  if (!mkdtemp(dirTemplate)) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path dir(dirTemplate);
  {
    std::ofstream in(dir / "stdin", std::ios::binary);
    in << input;
  }
  const std::string program = QBGFX_PATH;
  // Holds pointers into program and args, which must stay unchanged until execv; the list has to
  // end in a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open((dir / "stdin").c_str(), O_RDONLY);
    const int out = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and stream buffers copied from the parent test process. 127 is
    // the shell's status for a command it could not run.
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // The limit and the ignored signal both survive execv. The limit also covers the files behind
    // standard output and error.
    if (fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, which is then simply repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProcessResult result;
  // A child killed by signal 11 gives 128 + 11 = 139, as in a shell.
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.Out = Slurp(dir / "stdout");
  result.Err = Slurp(dir / "stderr");
  std::filesystem::remove_all(dir);
  return result;
}

}  // namespace qb::test
