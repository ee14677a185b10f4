// Writes an element tree back as XML text and stores it over the document's file.
#pragma once

#include "xml/xml_document_file.h"

// The declaration and the root's tree; empty for a document without a root.
Utf8String SerializeXml(const XmlDocumentFile& document);
// The same text for a bare tree.
Utf8String SerializeXmlTree(const XmlElement& root);
// Defined with the file-bound document (xml_document_file.cpp), so that the text writer itself
// needs no file. Seeks to the start, cuts, writes the whole text in one write; clears dirty.
void SaveXmlDocumentFile(XmlDocumentFile& document);
