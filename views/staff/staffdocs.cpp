// The two dictionaries of the shared staff settings: document to its CStaffDoc, and staff view
// to the CStaffDoc of its document.
#include "base/collections.h"
#include "views/staff/staffview.h"

namespace {

// Keyed by the framework document the views show (the project document in the program).
CDict<const void*, CStaffDoc*>& DocSettings() {
  static CDict<const void*, CStaffDoc*> dict(16, 0, FALSE);
  return dict;
}

CDict<CStaffView*, CStaffDoc*>& ViewSettings() {
  static CDict<CStaffView*, CStaffDoc*> dict(16, 0, FALSE);
  return dict;
}

}  // namespace

CStaffDoc* CStaffView::AttachStaffDoc(CKorvantaDoc* doc, const void* owner) {
  const void* key = owner != nullptr ? owner : doc;
  CStaffDoc* settings = nullptr;
  if (!DocSettings().Lookup(key, &settings) || settings == nullptr) {
    settings = new CStaffDoc();
    settings->document = doc;
    DocSettings().SetAt(key, settings);
  }
  ViewSettings().SetAt(this, settings);
  staffDoc = settings;
  document = doc;
  firstVisibleStaff = 0;
  const int size = settings->pointSizeDisplay;
  pointSize = static_cast<std::int16_t>(size >= 7 && size <= 128 ? size : 26);
  return settings;
}

void CStaffView::DetachStaffDoc() {
  CStaffDoc* settings = nullptr;
  if (!ViewSettings().Lookup(this, &settings)) return;
  ViewSettings().RemoveKey(this);
  staffDoc = nullptr;
  for (int i = 0; i < ViewSettings().GetCount(); ++i) {
    if (ViewSettings().GetItem(i) == settings) return;
  }
  for (int i = 0; i < DocSettings().GetCount(); ++i) {
    if (DocSettings().GetItem(i) == settings) {
      DocSettings().RemoveAt(i);
      break;
    }
  }
  delete settings;
}

int CStaffView::GetStaffDocCount() { return DocSettings().GetCount(); }
