// The panel document, as far as the behaviour engine uses it: the panel's sequence, its
// variables kept in name order without regard to case, and its expressions and formulas.
#pragma once

#include <cstdint>

#include "base/collections.h"

class CSeq;
class CVariable;
class CExpression;
class CFormula;

class CPanel {
 public:
  explicit CPanel(CSeq* seq = nullptr) : m_pSeq(seq) {}
  CPanel(const CPanel&) = delete;
  CPanel& operator=(const CPanel&) = delete;
  virtual ~CPanel() = default;

  CSeq* GetSeq() const { return m_pSeq; }

  // Inserts before the first variable whose name is greater than or equal, ignoring case; null
  // is ignored.
  void AddVariable(CVariable* variable);
  // The first variable of that name ignoring case, else null; nameless variables are skipped.
  CVariable* FindVariable(const char* name) const;
  // FindVariable, or a new variable of that name; null only when memory runs out. Defined with
  // the variables, the one place where they are made.
  CVariable* GetVariable(const char* name);
  void RemoveVariable(CVariable* variable);
  int GetVariableCount() const { return m_variables.GetCount(); }
  // Null outside the collection.
  CVariable* GetVariableAt(int index) const;

  void AddExpression(CExpression* expression);
  void RemoveExpression(CExpression* expression);
  int GetExpressionCount() const { return m_expressions.GetCount(); }
  void AddFormula(CFormula* formula);
  void RemoveFormula(CFormula* formula);
  int GetFormulaCount() const { return m_formulas.GetCount(); }

 private:
  CSeq* m_pSeq;
  KVArray<CVariable*> m_variables;
  KVArray<CExpression*> m_expressions;
  KVArray<CFormula*> m_formulas;
};

// Compares two names without regard to ASCII letter case: <0, 0 or >0.
int ComparePanelNames(const char* a, const char* b);
