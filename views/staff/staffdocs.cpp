// The two dictionaries of the shared staff settings: document to its CStaffDoc, and staff view
// to the CStaffDoc of its document.
#include "base/collections.h"
#include "views/staff/staffview.h"

namespace {

CDict<CKorvantaDoc*, CStaffDoc*>& DocSettings() {
  static CDict<CKorvantaDoc*, CStaffDoc*> dict(16, 0, FALSE);
  return dict;
}

CDict<CStaffView*, CStaffDoc*>& ViewSettings() {
  static CDict<CStaffView*, CStaffDoc*> dict(16, 0, FALSE);
  return dict;
}

}  // namespace

CStaffDoc* CStaffView::AttachStaffDoc(CKorvantaDoc* doc) {
  CStaffDoc* settings = nullptr;
  if (!DocSettings().Lookup(doc, &settings) || settings == nullptr) {
    settings = new CStaffDoc();
    settings->document = doc;
    DocSettings().SetAt(doc, settings);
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
