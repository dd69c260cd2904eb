// FindingsListModels: the list models of the category page (listmodels.h), one per category and
// one per rule id asked for, kept in step with the findings, their selection and the running
// applications of a FindingsSelection.
//
// After every change of `findings` or `runningBundleIDs` the rows are computed afresh from that
// state (or, when findings were only appended, from the rows shown and the appended findings
// alone) and handed to the models, which report the difference to their views. A change of the
// selection alone updates the selection of the rows it touched (FindingsIndex::changes()).
//
// It connects to the selection's signals when made: made before anything else connects to them,
// its models are current when any other handler of a change runs. It owns the models (children of
// this object, in C++ ownership for QML) for its whole life. GUI thread only.
#pragma once

#include "findingsselection.h"
#include "listmodels.h"

#include <QObject>

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace quill {

class FindingsListModels : public QObject
{
    Q_OBJECT

public:
    // `selection` must outlive this object.
    explicit FindingsListModels(FindingsSelection &selection, QObject *parent = nullptr);

    // The rule groups of a category, created at the first request.
    RuleGroupModel *ruleGroupModel(Category category);
    // The findings of a rule, created at the first request.
    FindingsModel *findingsModel(const std::string &ruleID);

private:
    bool hasModels() const;
    void sync();
    // The selectedIDsChanged handler.
    void followSelection();
    void updateSelection(const std::vector<FindingsIndex::Change> &changed);
    void append(std::size_t from);
    RuleGroupModel::Row groupRow(const Finding &first, std::size_t firstIndex) const;
    FindingsModel::Row findingRow(const Finding &finding) const;

    FindingsSelection &m_selection;
    std::array<RuleGroupModel *, 4> m_ruleGroupModels{};
    std::map<std::string, FindingsModel *> m_findingsModels;
};

} // namespace quill
