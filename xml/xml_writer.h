// Writes an element tree back as XML text and stores it over the document's file.
#pragma once

#include "xml/xml_document_file.h"

Utf8String SerializeXml(const XmlDocumentFile& document);
// Seeks to the start, cuts, writes the whole text in one write; clears dirty.
void SaveXmlDocumentFile(XmlDocumentFile& document);
