// The graphic and parametric EQ commands.
#include "app/document/korvantadoc.h"
#include "core/seq.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/audio/audiocmds.h"
#include "edit/audio/eqparams.h"
#include "edit/plugins/presetaudition.h"
#include "edit/script/kal.h"
#include "midi/transportedit.h"

namespace {

int RateOf(CSelection* selection) {
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  return seq != nullptr ? static_cast<int>(seq->GetSampleRate()) : 0;
}

// The engine's EQ over the command's track and range; an empty list (the end record alone) needs
// no engine pass.
BOOL ApplyEq(CCmdAud& command, const std::vector<EqParams>& records) {
  if (records.size() < 2) return TRUE;
  CAudFxEq eq(command.m_lSampleRate, records.data());
  if (!eq.Apply(command.GetCurrentTrack(), command.m_lFromSample, command.m_lThruSample)) return ReportAudError();
  return TRUE;
}

BOOL RunSheet(CCommand& command, CSelection* selection, const GUID& presets, CPropertyPage* page) {
  CPresetAuditionPropertySheet sheet(selection->GetDocument(), &presets, &command, nullptr, nullptr, 0);
  sheet.AddPage(page);
  if (sheet.DoModal() != IDOK) return FALSE;
  return command.Execute(selection);
}

}  // namespace

BOOL CCmdAudGraphEq::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  m_bStopped = kv::transport::Control().IsPlaying() ? FALSE : TRUE;
  GraphEqBandGains().SetSampleRate(RateOf(selection));
  CGraphicEQPropPage page(&GraphEqBandGains());
  return RunSheet(*this, selection, kv::edit::kPresetsGraphEq, &page);
}

kv::undo::ScriptValue CCmdAudGraphEq::ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) {
  if (argc != GraphicEqBands::kCount + 1) {
    KalErrorWrongArgCount(context);
    return {};
  }
  auto& g = GraphEqBandGains().gains;
  if (!KalArgsToProps(argc, argv, context, {&g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6], &g[7], &g[8], &g[9]})) {
    return {};
  }
  Execute(selection);
  return {};
}

BOOL CCmdAudGraphEq::ApplyToTrack(CSelection*) {
  // The enabled bands are those of the rate of this run, whatever an earlier project left.
  if (m_lSampleRate > 0) GraphEqBandGains().SetSampleRate(static_cast<int>(m_lSampleRate));
  return ApplyEq(*this, GraphEqRecords(GraphEqBandGains()));
}

int CCmdAudGraphEq::WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) {
  return ConvertGraphEqPreset(reinterpret_cast<const void*>(block), bytes, static_cast<IStream*>(stream));
}

BOOL CCmdAudParamEq::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  m_bStopped = kv::transport::Control().IsPlaying() ? FALSE : TRUE;
  CParametricEqDlg page(&ParamEqSettings(), RateOf(selection));
  return RunSheet(*this, selection, kv::edit::kPresetsParamEq, &page);
}

kv::undo::ScriptValue CCmdAudParamEq::ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) {
  CParametricEqProps& p = ParamEqSettings();
  if (argc != 7) {
    KalErrorWrongArgCount(context);
    return {};
  }
  p.LimitToRate(RateOf(selection));
  if (!KalArgsToProps(argc, argv, context, {&p.frequency1, &p.frequency2, &p.quality, &p.filterType, &p.gain, &p.filterLevel})) {
    return {};
  }
  Execute(selection);
  return {};
}

BOOL CCmdAudParamEq::ApplyToTrack(CSelection*) { return ApplyEq(*this, ParamEqRecords(ParamEqSettings())); }

int CCmdAudParamEq::WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) {
  return ConvertParamEqPreset(reinterpret_cast<const void*>(block), bytes, static_cast<IStream*>(stream));
}
