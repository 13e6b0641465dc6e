// RecordingPrompts: the UserPrompts of tests. It records every message and
// question, answers questions with `answer`, and hands out the file names and
// passwords a test queued, in order (an empty queue acts as a cancelled
// dialog). The folder memory is the base class's, as in the real prompts.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "shell/user_prompts.h"

class RecordingPrompts : public UserPrompts {
 public:
  void showMessage(QWidget*, const QString& text) override { messages << text; }
  void showMessageAndWait(QWidget*, const QString& text) override { messages << text; }
  bool ask(QWidget*, const QString& text) override {
    questions << text;
    return answer;
  }
  std::optional<QString> askPassword(QWidget*, const QString& text) override {
    passwordQuestions << text;
    if (passwords.isEmpty()) return std::nullopt;
    return passwords.takeFirst();
  }

  std::optional<QString> askLine(QWidget*, const QString& text, const QString& initial) override {
    lineQuestions << text;
    lineInitials << initial;
    if (lines.isEmpty()) return std::nullopt;
    return lines.takeFirst();
  }

  QStringList openNames;   // handed out by openFileName, first first
  QStringList saveNames;   // handed out by saveFileName, first first
  bool answer = true;      // what ask() answers
  QStringList messages;    // every showMessage text, in order
  QStringList questions;   // every ask text, in order
  QStringList passwords;   // handed out by askPassword, first first
  QStringList passwordQuestions;  // every askPassword text, in order
  QStringList lines;          // handed out by askLine, first first
  QStringList lineQuestions;  // every askLine text, in order
  QStringList lineInitials;   // the text each askLine started with
  QStringList filters;     // the filter of every file dialog asked for
  QStringList suffixes;    // the default suffix of every save dialog
  QStringList startFolders;  // where every open dialog started
  QStringList startNames;    // what every save dialog offered

 protected:
  QString pickOpenFile(QWidget*, const QString& filter, const QString& startFolder) override {
    filters << filter;
    startFolders << startFolder;
    return openNames.isEmpty() ? QString() : openNames.takeFirst();
  }
  QString pickSaveFile(QWidget*, const QString& filter, const QString& defaultSuffix,
                       const QString& startName) override {
    filters << filter;
    suffixes << defaultSuffix;
    startNames << startName;
    return saveNames.isEmpty() ? QString() : saveNames.takeFirst();
  }
};
