#include "mail/common/translator.h"

#include "mail/common/programfolder.h"
#include "platform/vcl/actnman.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/forms.h"

namespace mail {

namespace {

// Display names in value order; also the names of the .lng files and of their sections.
const char* const kLanguageNames[kLanguageCount - 1] = {
    "Abkhazian", "Afar", "Afrikaans", "Albanian", "Amharic", "Arabic", "Armenian", "Assamese", "Aymara",
    "Azerbaijani", "Bashkir", "Basque", "Bengali (Bangla)", "Bhutani", "Bihari", "Bislama", "Breton", "Bulgarian",
    "Burmese", "Byelorussian (Belarusian)", "Cambodian", "Catalan", "Cherokee", "Chewa", "Chinese (Simplified)",
    "Chinese (Traditional)", "Corsican", "Croatian", "Czech", "Danish", "Divehi", "Dutch", "Edo", "English",
    "Esperanto", "Estonian", "Faeroese", "Farsi", "Fiji", "Finnish", "Flemish", "French", "Frisian", "Fulfulde",
    "Galician", "Gaelic (Scottish)", "Gaelic (Manx)", "Georgian", "German", "Greek", "Greenlandic", "Guarani",
    "Gujarati", "Hausa", "Hawaiian", "Hebrew", "Hindi", "Hungarian", "Ibibio", "Icelandic", "Igbo", "Indonesian",
    "Interlingua", "Interlingue", "Inuktitut", "Inupiak", "Irish", "Italian", "Japanese", "Javanese", "Kannada",
    "Kanuri", "Kashmiri", "Kazakh", "Kinyarwanda (Ruanda)", "Kirghiz", "Kirundi (Rundi)", "Korean", "Kurdish",
    "Laothian", "Latin", "Latvian (Lettish)", "Lingala", "Lithuanian", "Macedonian", "Malagasy", "Malay",
    "Malayalam", "Maltese", "Maori", "Marathi", "Moldavian", "Mongolian", "Nauru", "Nepali", "Norwegian", "Occitan",
    "Oriya", "Oromo (Afan, Galla)", "Papiamentu", "Pashto (Pushto)", "Polish", "Portuguese", "Punjabi", "Quechua",
    "Rhaeto-Romance", "Romanian", "Russian", "Sami (Lappish)", "Samoan", "Sangro", "Sanskrit", "Serbian",
    "Serbo-Croatian", "Sesotho", "Setswana", "Shona", "Sindhi", "Sinhalese", "Siswati", "Slovak", "Slovenian",
    "Somali", "Spanish", "Sundanese", "Swahili (Kiswahili)", "Swedish", "Syriac", "Tagalog", "Tajik", "Tamazight",
    "Tamil", "Tatar", "Telugu", "Thai", "Tibetan", "Tigrinya", "Tonga", "Tsonga", "Turkish", "Turkmen", "Twi",
    "Uighur", "Ukrainian", "Urdu", "Uzbek", "Venda", "Vietnamese", "Volap\xC3\xBCk", "Welsh", "Wolof", "Xhosa",
    "Yi", "Yiddish", "Yoruba", "Zulu"};

// Windows primary language ids with the upper-case names the system reported for them.
const struct {
  int id;
  const char* name;
} kSystemLanguages[] = {
    {0x36, "AFRIKAANS"}, {0x0f, "ICELANDIC"}, {0x1c, "ALBANIAN"},   {0x21, "INDONESIAN"}, {0x01, "ARABIC"},
    {0x10, "ITALIAN"},   {0x2d, "BASQUE"},    {0x11, "JAPANESE"},   {0x23, "BELARUSIAN"}, {0x12, "KOREAN"},
    {0x02, "BULGARIAN"}, {0x26, "LATVIAN"},   {0x03, "CATALAN"},    {0x27, "LITHUANIAN"}, {0x04, "CHINESE"},
    {0x1a, "CROATIAN"},  {0x14, "NORWEGIAN"}, {0x05, "CZECH"},      {0x15, "POLISH"},     {0x06, "DANISH"},
    {0x16, "PORTUGUESE"}, {0x13, "DUTCH"},    {0x18, "ROMANIAN"},   {0x09, "ENGLISH"},    {0x19, "RUSSIAN"},
    {0x25, "ESTONIAN"},  {0x1a, "SERBIAN"},   {0x38, "FAEROESE"},   {0x1b, "SLOVAK"},     {0x29, "FARSI"},
    {0x24, "SLOVENIAN"}, {0x0b, "FINNISH"},   {0x0a, "SPANISH"},    {0x0c, "FRENCH"},     {0x1d, "SWEDISH"},
    {0x07, "GERMAN"},    {0x1e, "THAI"},      {0x08, "GREEK"},      {0x1f, "TURKISH"},    {0x0d, "HEBREW"},
    {0x22, "UKRAINIAN"}, {0x0e, "HUNGARIAN"}, {0x2a, "VIETNAMESE"},
};
static_assert(sizeof kSystemLanguages / sizeof kSystemLanguages[0] == 43);

std::string LanguageIniPath() { return ProgramFile("language.ini"); }

void WriteLanguageIni(const std::string& name) {
  try {
    vcl::TIniFile(LanguageIniPath()).WriteString("Config", "Language", name);
  } catch (const vcl::EIniFileException&) {
    // A folder that cannot be written still gets the language for this run.
  }
}

}  // namespace

TTranslator::TTranslator(vcl::TComponent* owner) : vcl::TComponent(owner) {
  fLanguage = lnEnglish;
  Recreate = false;
  const vcl::TIniFile ini(LanguageIniPath());
  const bool existed = vcl::FileExists(ini.FileName());
  const std::string stored = ini.ReadString("Config", "Language", "Other");
  if (NameToLanguage(stored) == lnOther || !existed) WriteLanguageIni(LanguageToName(GetSystemLanguage()));
  fLanguage = NameToLanguage(ini.ReadString("Config", "Language", stored));
  OpenLanguageFile();
}

TTranslator::~TTranslator() = default;

void TTranslator::Loaded() {
  vcl::TComponent::Loaded();
  Recreate = false;
  const vcl::TIniFile ini(LanguageIniPath());
  SetLanguage(NameToLanguage(ini.ReadString("Config", "Language", LanguageToName(fLanguage))));
}

void TTranslator::OpenLanguageFile() {
  fFile = std::make_unique<vcl::TIniFile>(vcl::ResolveFileCase(GetLanguageFileName()));
}

void TTranslator::SetLanguage(TLanguage language) {
  WriteLanguageIni(LanguageToName(language));
  fLanguage = language;
  OpenLanguageFile();
  ForEachComponent(nullptr, "", &TTranslator::TranslateComponent, this);
  if (Owner()) ForEachComponent(Owner(), "", &TTranslator::TranslateComponent, this);
  if (OnLanguageChanged) OnLanguageChanged(fLanguage);
}

std::string TTranslator::Translate(std::string_view key, std::string_view def) const {
  if (!fFile) return std::string(def);
  return fFile->ReadString(LanguageToName(fLanguage), key, def);
}

std::string TTranslator::TranslateColumn(const std::string& path, size_t index, std::string_view property,
                                         const std::string& text) const {
  std::string n = std::to_string(index);
  // The property's path wins; older language files name the column alone.
  std::string older = Translate(path + ".Column[" + n + "]", text);
  return Translate(path + ".Columns[" + n + "]" + std::string(property), older);
}

void TTranslator::TranslateComponent(vcl::TComponent* component, const std::string& path) {
  if (auto* other = dynamic_cast<TTranslator*>(component)) {
    if (other != this) {
      other->fLanguage = fLanguage;
      other->OpenLanguageFile();
      if (other->OnLanguageChanged) other->OnLanguageChanged(fLanguage);
    }
    return;
  }
  std::string caption;
  if (!component->Name().empty() && component->GetTextProp("Caption", caption) && !caption.empty() && caption != "-")
    component->SetTextProp("Caption", Translate(path + ".Caption", caption));

  if (auto* list = dynamic_cast<vcl::TListView*>(component)) {
    for (size_t i = 0; i < list->Columns.size(); ++i) {
      std::string& text = list->Columns[i].Caption;
      text = TranslateColumn(path, i, ".Caption", text);
    }
    for (size_t i = 0; i < list->Items.size(); ++i) {
      std::string& text = list->Items[i]->Caption;
      text = Translate(path + ".Item[" + std::to_string(i) + "]", text);
    }
  }
  if (auto* bar = dynamic_cast<vcl::TActionMainMenuBar*>(component); bar && bar->ActionManager) {
    auto& bars = bar->ActionManager->ActionBars;
    for (size_t b = 0; b < 2 && b < bars.size(); ++b) {
      for (size_t i = 0; i < bars[b].Items.size(); ++i) {
        std::string& text = bars[b].Items[i].Caption;
        text = Translate(path + ".Text[" + std::to_string(b) + "," + std::to_string(i) + "]", text);
      }
    }
  }
  if (auto* grid = dynamic_cast<vcl::TDBGrid*>(component)) {
    for (size_t i = 0; i < grid->Columns.size(); ++i) {
      std::string& text = grid->Columns[i].Title.Caption;
      text = TranslateColumn(path, i, ".Title.Caption", text);
    }
  }
}

std::string TTranslator::GetLanguageFileName() const { return ProgramFolder() + LanguageToName(fLanguage) + ".lng"; }

void TTranslator::GetLanguageFiles(vcl::TStrings& list) {
  list.Clear();
  for (const std::string& file : vcl::FindFiles(ProgramFolder(), "*.lng")) {
    std::string name = vcl::LowerCase(vcl::ChangeFileExt(file, ""));
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    if (NameToLanguage(name) != lnOther) list.Add(name);
  }
}

std::string TTranslator::LanguageToName(TLanguage language) {
  if (language < 0 || language >= lnOther) return "Other";
  return kLanguageNames[language];
}

TLanguage TTranslator::NameToLanguage(std::string_view name) {
  for (int i = 0; i < lnOther; ++i)
    if (name == kLanguageNames[i]) return static_cast<TLanguage>(i);
  return lnOther;
}

TLanguage TTranslator::GetSystemLanguage() {
  const int id = vcl::SysLocale().PriLangID;
  TLanguage result = lnOther;
  for (const auto& entry : kSystemLanguages) {
    if (entry.id != id) continue;
    for (int i = 0; i < lnOther; ++i)
      if (vcl::SameText(kLanguageNames[i], entry.name)) result = static_cast<TLanguage>(i);
  }
  return result == lnOther ? lnEnglish : result;
}

void ForEachComponent(vcl::TComponent* component, const std::string& path,
                      void (TTranslator::*procedure)(vcl::TComponent*, const std::string&), TTranslator* translator) {
  if (!component) component = vcl::Application();
  std::string own = path;
  if (!component->Name().empty()) own = path.empty() ? component->Name() : path + "." + component->Name();
  (translator->*procedure)(component, own);
  // By index: a handler fired on the way may add or free components.
  for (int i = 0; i < component->ComponentCount(); ++i) ForEachComponent(component->Components(i), own, procedure, translator);
}

}  // namespace mail
