// The settings folder rule, decided by a process of a user who may not write
// the program's folder, as for an installed program in /usr/bin, and for a
// program under a system folder that its user may write, as root may /usr/bin.
#include "settings/settings_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A folder tree as an installed program meets it: "program" (the
// executable's folder, read-only), "home" (the user's own), "locked" (a
// folder where the user may create nothing), "sys" (a system folder, as /usr
// is, whose "sys/bin" the user may write, as root may /usr/bin), "sysx" (a
// writable folder whose name only begins like it) and "link" (a link to
// "sys/bin").
class SettingsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    for (const char* name : {"program", "writable", "home", "locked", "sys", "sys/bin", "sysx"})
      ASSERT_TRUE(QDir(m_dir.path()).mkdir(QString::fromUtf8(name)));
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("sys/bin")), m_dir.filePath(QStringLiteral("link"))));
    // Root may write any folder whatever its mode, so the choice is made in
    // a child process running as nobody: it gets the whole tree to walk,
    // "writable" and "home" to write.
    chmod(m_dir.path().toLocal8Bit().constData(), 0755);
    for (const char* name : {"program", "locked"}) chmod(path(name).constData(), 0555);
    if (geteuid() == 0) {
      for (const char* name : {"writable", "home", "sys/bin", "sysx"}) ASSERT_EQ(chown(path(name).constData(), kNobody, kNobody), 0);
    }
  }

  QByteArray path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)).toLocal8Bit(); }
  QString folder(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)) + QLatin1Char('/'); }

  // chooseSettingsFolder(programFolder, create, systemFolders) with
  // XDG_CONFIG_HOME set to configHome, in a child process that may write only
  // "writable", "home", "sys/bin" and "sysx", or, asThisUser, as the test's own
  // user (root in CI).
  SettingsFolder chooseAsUser(const QString& programFolder, const QString& configHome, bool create,
                              const QStringList& systemFolders, bool asThisUser = false) {
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(pipeEnds[0]);
      if (!asThisUser && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
      qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
      const SettingsFolder chosen = chooseSettingsFolder(programFolder, create, systemFolders);
      const QByteArray answer = (chosen.path + QLatin1Char('\n') + chosen.problem).toUtf8();
      const bool written = write(pipeEnds[1], answer.constData(), size_t(answer.size())) == answer.size();
      _exit(written ? 0 : 4);
    }
    close(pipeEnds[1]);
    QByteArray answer;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    const qsizetype newline = answer.indexOf('\n');
    if (newline < 0) return {};
    return {QString::fromUtf8(answer.left(newline)), QString::fromUtf8(answer.mid(newline + 1))};
  }

  static constexpr uid_t kNobody = 65534;
  QTemporaryDir m_dir;
};

TEST_F(SettingsFolderTest, ProgramFolderWhileWritableElseTheUsersConfigFolder) {
  struct Case {
    const char* name;
    const char* program;     // the program's folder, below the temporary folder unless absolute
    const char* configHome;  // XDG_CONFIG_HOME, below the temporary folder
    bool create;
    const char* expected;  // the folder chosen, below the temporary folder
    bool problem;
    bool exists;  // the chosen folder exists afterwards
    bool asThisUser = false;  // chosen by the test's own user, with the real system folders
  };
  const Case cases[] = {
      {"a writable program folder is used as it is", "writable", "home/config", true, "writable", false, true},
      {"a read-only one sends the files to the user's folder, created", "program", "home/config", true,
       "home/config/trelvo", false, true},
      {"a missing program folder is not writable either", "writable/gone", "home/config", true,
       "home/config/trelvo", false, true},
      {"neither writable nor creatable: that folder, reported", "program", "locked/config", true,
       "locked/config/trelvo", true, false},
      {"a reader only points at the user's folder", "program", "home/config", false, "home/config/trelvo", false,
       false},
      {"a writable folder under a system folder is an installed program's", "sys/bin", "home/config", true,
       "home/config/trelvo", false, true},
      {"so is the system folder itself", "sys", "home/config", true, "home/config/trelvo", false, true},
      {"and a link into one", "link", "home/config", true, "home/config/trelvo", false, true},
      {"a reader of an installed program reads the user's folder", "sys/bin", "home/config", false,
       "home/config/trelvo", false, false},
      {"a folder whose name only begins like a system folder's is a copy's", "sysx", "home/config", true, "sysx",
       false, true},
      {"/usr/bin, also for root who may write it", "/usr/bin", "home/config", true, "home/config/trelvo", false,
       true, true},
      {"/usr/local/bin too", "/usr/local/bin", "home/config", true, "home/config/trelvo", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(folder("home")).removeRecursively();
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("home")));
    if (geteuid() == 0) {
      ASSERT_EQ(chown(path("home").constData(), kNobody, kNobody), 0);
    }

    const QString program = c.program[0] == '/' ? QString::fromUtf8(c.program) : folder(c.program);
    const QStringList system = c.asThisUser ? systemFolders() : QStringList{folder("sys")};
    const SettingsFolder chosen = chooseAsUser(program, folder(c.configHome), c.create, system, c.asThisUser);
    EXPECT_EQ(chosen.path.toStdString(), folder(c.expected).toStdString());
    EXPECT_EQ(QFileInfo(chosen.path).isDir(), c.exists);
    if (c.problem) {
      // Once, with the folder's path, in words a user can act on.
      EXPECT_NE(chosen.problem.indexOf(chosen.path), -1) << chosen.problem.toStdString();
      EXPECT_NE(chosen.problem.indexOf(QStringLiteral("cannot keep its settings")), -1);
    } else {
      EXPECT_TRUE(chosen.problem.isEmpty()) << chosen.problem.toStdString();
    }
  }
}

TEST_F(SettingsFolderTest, UserFolderFollowsXdgConfigHomeAndFallsBackToDotConfig) {
  const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
  const QByteArray savedHome = qgetenv("HOME");
  qputenv("XDG_CONFIG_HOME", path("home") + "/elsewhere");
  EXPECT_EQ(userSettingsFolder(), folder("home") + QStringLiteral("elsewhere/trelvo/"));
  qunsetenv("XDG_CONFIG_HOME");
  qputenv("HOME", path("home"));
  EXPECT_EQ(userSettingsFolder(), folder("home") + QStringLiteral(".config/trelvo/"));
  qputenv("HOME", savedHome);
  if (savedConfig.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", savedConfig);
}

}  // namespace
