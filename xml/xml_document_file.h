// An element tree bound to a file it was read from and is saved to.
#pragma once

#include "xml/xml_tree.h"

class FileObject;

class XmlDocumentFile {
public:
    // A new document whose root has that name and attributes and no text.
    explicit XmlDocumentFile(const Utf8String& rootName, const XmlAttributes& attributes = XmlAttributes());
    // Reads and parses the file; valid when it held a well-formed document.
    explicit XmlDocumentFile(FileObject* file);
    // Saves first when dirty. The file is not closed: its owner closes it.
    ~XmlDocumentFile();
    XmlDocumentFile(const XmlDocumentFile&) = delete;
    XmlDocumentFile& operator=(const XmlDocumentFile&) = delete;

    std::unique_ptr<XmlElement> root;
    bool dirty = false;
    bool valid = false;
    // The file could not be read, or not parsed for want of memory: no verdict on its content.
    bool unreadableNow = false;
    FileObject* file = nullptr;  // not owned
};

// Appends child to parent (the root when parent is null); false when child is null, or
// when no parent is given and the document has no root.
[[nodiscard]] bool AddChild(XmlDocumentFile& document, XmlElement* parent, std::unique_ptr<XmlElement> child);
