// The translator component: one on every form, frame and data module of the mail programs.
//
// The chosen language lives in language.ini ([Config] Language) in the program's folder; the
// texts in "<language>.lng" beside it, in the section of the language's name. Setting a language
// walks the application's component tree and the translator's owner and replaces captions,
// list-view, grid and action-bar texts by their translations (a key missing from the file keeps
// the current text), then tells the other translators met in the walk. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/vcl/classes.h"
#include "platform/vcl/inifiles.h"

namespace mail {

// 0..155 are the languages of the name table, 156 is "Other" (no known language).
enum TLanguage : int {
  lnEnglish = 33,
  lnGerman = 48,
  lnOther = 156,
};
constexpr int kLanguageCount = 157;

using TNotifyLanguageChanged = std::function<void(TLanguage language)>;

class TTranslator : public vcl::TComponent {
 public:
  // Determines the language (writing the system's language to language.ini when the file is
  // missing or names no known language) and opens its translation file; translates nothing yet.
  explicit TTranslator(vcl::TComponent* owner);
  ~TTranslator() override;

  // The owner has been built: rereads language.ini and applies the language.
  void Loaded() override;

  TLanguage Language() const { return fLanguage; }
  // The stored property's writer: the language always comes from language.ini.
  void SetLanguageProperty(TLanguage) {}
  bool Recreate = false;
  TNotifyLanguageChanged OnLanguageChanged;

  // Stores the language in language.ini, opens its file, retranslates the application and the
  // owner, then fires OnLanguageChanged.
  void SetLanguage(TLanguage language);
  // The key's text in the current language; `def` when the key or the file is missing.
  std::string Translate(std::string_view key, std::string_view def) const;
  void TranslateComponent(vcl::TComponent* component, const std::string& path);
  // The program's folder, the language's name and ".lng".
  std::string GetLanguageFileName() const;

  // Clears the list and adds the name of every language with a translation file in the program's
  // folder (the file name lower-cased, first letter capitalised, kept when it names a language).
  static void GetLanguageFiles(vcl::TStrings& list);
  static std::string LanguageToName(TLanguage language);
  // Exact names (letter case counts); anything else is lnOther.
  static TLanguage NameToLanguage(std::string_view name);
  // The language of the user's locale; English when it has none of the known names.
  static TLanguage GetSystemLanguage();

 private:
  void OpenLanguageFile();
  // A column caption: "<path>.Columns[i]<property>" ("List.Columns[1].Caption",
  // "Grid.Columns[1].Title.Caption"), else "<path>.Column[i]", else `text`.
  std::string TranslateColumn(const std::string& path, size_t index, std::string_view property, const std::string& text) const;

  TLanguage fLanguage = lnEnglish;
  std::unique_ptr<vcl::TIniFile> fFile;
};

// Calls procedure(component, path) for the component and then, depth first in ownership order,
// for everything it owns; a null component stands for the application object. A named
// component's path is the path given joined with its name by ".".
void ForEachComponent(vcl::TComponent* component, const std::string& path,
                      void (TTranslator::*procedure)(vcl::TComponent*, const std::string&), TTranslator* translator);

}  // namespace mail
