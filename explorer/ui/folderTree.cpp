#include "explorer/ui/folderTree.h"

#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>
#include <vector>

#include "explorer/discovery.h"
#include "resources/text.h"
#include "shell/ui/nativePath.h"

namespace velmora::ui {

FolderTree::FolderTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("folderTree");
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Closed folder normally, open folder when selected.
    QStyle* style = QApplication::style();
    folderIcon_.addPixmap(style->standardIcon(QStyle::SP_DirClosedIcon).pixmap(16, 16), QIcon::Normal);
    folderIcon_.addPixmap(style->standardIcon(QStyle::SP_DirOpenIcon).pixmap(16, 16), QIcon::Selected);
    setIconSize(QSize(16, 16));
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { onCurrentItemChanged(current); });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (!logcheck_ && !scanning_) readSubfolders(item);
    });
}

namespace {
std::string nameOf(const QTreeWidgetItem* item) {
    return item->data(0, FolderTree::kNameRole).toByteArray().toStdString();
}
}  // namespace

QTreeWidgetItem* FolderTree::addFolderItem(QTreeWidgetItem* parent, QTreeWidgetItem* after, const std::string& name) {
    auto* item = after ? new QTreeWidgetItem(parent, after) : new QTreeWidgetItem();
    if (!after) parent->insertChild(0, item);
    item->setText(0, shownPath(name));
    item->setData(0, kNameRole, QByteArray::fromStdString(name));
    item->setIcon(0, folderIcon_);
    return item;
}

bool FolderTree::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTreeWidget::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QTreeWidgetItem* item = itemAt(help->pos());
    const QString text = item ? item->text(0) : QString();
    const QRect shown = item ? visualItemRect(item) : QRect();
    const int iconRoom = iconSize().width() + 8;
    const int textRight = shown.left() + iconRoom + fontMetrics().horizontalAdvance(text);
    if (item && textRight > viewport()->width()) {
        QToolTip::showText(help->globalPos(), text, viewport(), shown);
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

QTreeWidgetItem* FolderTree::startTree(const std::string& startFolder, bool logcheck) {
    logcheck_ = logcheck;
    start_ = withTrailingSlash(startFolder);
    clear();
    std::string_view rootText = start_;
    if (rootText.size() > 1) rootText.remove_suffix(1);
    auto* root = new QTreeWidgetItem(this, QStringList{shownPath(rootText)});
    root->setIcon(0, folderIcon_);
    return root;
}

void FolderTree::fillExplorer(const std::string& startFolder) {
    const bool wasScanning = scanning_;
    scanning_ = true;
    QTreeWidgetItem* root = startTree(startFolder, false);
    readSubfolders(root);
    root->setExpanded(true);
    scanning_ = wasScanning;
    setCurrentItem(root);
}

void FolderTree::readSubfolders(QTreeWidgetItem* item, bool oneLevel) {
    const std::string path = pathOf(item);
    emit readingFolder(shownPath(path));
    const std::vector<std::string> names = velmora::readSubfolders(path);
    // Walk the children and the sorted names together: keep matches, drop children that match no
    // name, insert the names that have no child yet.
    int child = 0;
    QTreeWidgetItem* previous = nullptr;
    for (const std::string& name : names) {
        while (child < item->childCount()) {
            QTreeWidgetItem* c = item->child(child);
            const std::string existing = nameOf(c);
            const int order = compareNoCase(existing, name);
            if (existing == name) break;
            if (order < 0 || (order == 0 && existing < name)) {
                delete item->takeChild(child);
                continue;
            }
            break;
        }
        if (child < item->childCount() && nameOf(item->child(child)) == name) {
            previous = item->child(child);
        } else {
            previous = addFolderItem(item, previous, name);
        }
        ++child;
    }
    while (item->childCount() > child) delete item->takeChild(child);
    if (!oneLevel) {
        for (int i = 0; i < item->childCount(); ++i) readSubfolders(item->child(i), true);
        emit readingFolder(QString());  // the read is over
    }
}

void FolderTree::fillLogcheck(const std::string& startFolder, const EntryList& entries) {
    const bool wasScanning = scanning_;
    scanning_ = true;
    QTreeWidgetItem* root = startTree(startFolder, true);
    root->setData(0, kEntryIndexRole, entries.empty() ? -1 : 0);
    buildLogTree(entries, 0, std::string{}, root);
    root->setExpanded(true);
    scanning_ = wasScanning;
    setCurrentItem(root);
}

std::size_t FolderTree::buildLogTree(const EntryList& entries, std::size_t i, const std::string& prefix,
                                     QTreeWidgetItem* parent) {
    QTreeWidgetItem* last = nullptr;
    while (i < entries.size() && startsWithNoCase(entries[i].name, prefix)) {
        const std::string& name = entries[i].name;
        const auto slash = name.find('/', prefix.size());
        if (slash == std::string::npos) {
            ++i;
            continue;
        }
        auto* child = last ? new QTreeWidgetItem(parent, last) : new QTreeWidgetItem(parent);
        const std::string folder = name.substr(prefix.size(), slash - prefix.size());
        child->setText(0, shownPath(folder));
        child->setData(0, kNameRole, QByteArray::fromStdString(folder));
        child->setIcon(0, folderIcon_);
        child->setData(0, kEntryIndexRole, static_cast<int>(i));
        last = child;
        i = buildLogTree(entries, i, name.substr(0, slash + 1), child);
    }
    return i;
}

std::string FolderTree::pathOf(const QTreeWidgetItem* item) const {
    std::vector<std::string> parts;
    for (const QTreeWidgetItem* p = item; p && p->parent(); p = p->parent()) parts.push_back(nameOf(p));
    std::string path = start_;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) path += *part + '/';
    return path;
}

void FolderTree::onCurrentItemChanged(QTreeWidgetItem* current) {
    if (!current || scanning_) return;
    const int entry = logcheck_ ? current->data(0, kEntryIndexRole).toInt() : -1;
    emit folderChosen(pathOf(current), logcheck_ ? entry : -1);
}

void FolderTree::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    emit focusReceived();
}

}  // namespace velmora::ui
