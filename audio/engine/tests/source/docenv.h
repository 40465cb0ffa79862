// The document surroundings of the source tests (the engine without hardware over a data folder
// of its own, the automation server's document class), made apart from the filter layer's
// headers, which clash with the server's own.
#pragma once

#include <string>

class CAudClip;
class CAudEngineDocument;
class IAudFilterGraph;

namespace srctest {

class DocEnv {
 public:
  DocEnv();
  ~DocEnv();
  DocEnv(const DocEnv&) = delete;
  DocEnv& operator=(const DocEnv&) = delete;
  // A new document on the environment's graph, deleted with the environment.
  CAudEngineDocument* NewDoc(long rate, int bits);
  // A new document on the given graph, deleted with the environment.
  CAudEngineDocument* NewDocOn(IAudFilterGraph* graph, long rate, int bits);
  const std::string& DataDir() const;
  // Gives the document's automation a time server of the environment (automation renders need
  // one); false when it has none to give.
  bool GiveAutomationClock(CAudEngineDocument* document);
  // A clip of one region over the whole wave file, destroyed with the environment.
  CAudClip* OpenClip(CAudEngineDocument* document, const std::string& path);

 private:
  struct Impl;
  Impl* m_impl;
};

}  // namespace srctest
