// Every tool, in the order the sidebar lists them. Each tool's facts live in its own folder.

import type { ToolDefinition } from "../../toolkit/contract";
import compressImage from "../../image-tools/compress-image/tool";
import cropImage from "../../image-tools/crop-image/tool";
import heicToJpg from "../../image-tools/heic-to-jpg/tool";
import heicToPng from "../../image-tools/heic-to-png/tool";
import heicToWebp from "../../image-tools/heic-to-webp/tool";
import resizeImage from "../../image-tools/resize-image/tool";
import splitImage from "../../image-tools/split-image/tool";
import webpToJpg from "../../image-tools/webp-to-jpg/tool";
import webpToPng from "../../image-tools/webp-to-png/tool";
import docToPdf from "../../online/doc-to-pdf/tool";
import documentViewer from "../../online/document-viewer/tool";
import extractTextOcr from "../../online/extract-text-ocr/tool";
import pdfToDoc from "../../online/pdf-to-doc/tool";
import pdfToPpt from "../../online/pdf-to-ppt/tool";
import pdfToTxtOcr from "../../online/pdf-to-txt-ocr/tool";
import pdfToXls from "../../online/pdf-to-xls/tool";
import pptToPdf from "../../online/ppt-to-pdf/tool";
import xlsToPdf from "../../online/xls-to-pdf/tool";
import imageToPdf from "../../pdf/image-to-pdf/tool";
import mergePdf from "../../pdf/merge-pdf/tool";
import pdfReader from "../../pdf/pdf-reader/tool";
import pdfToJpg from "../../pdf/pdf-to-jpg/tool";
import pdfToPng from "../../pdf/pdf-to-png/tool";
import printPdf from "../../pdf/print-pdf/tool";
import removePdfPages from "../../pdf/remove-pdf-pages/tool";
import signPdf from "../../pdf/sign-pdf/tool";
import splitPdf from "../../pdf/split-pdf/tool";
import idPhotoMaker from "../../scan/id-photo-maker/tool";
import scanDocument from "../../scan/scan-document/tool";
import scanIdCard from "../../scan/scan-id-card/tool";
import scanPassport from "../../scan/scan-passport/tool";
import scanQrCode from "../../scan/scan-qr-code/tool";
import asciiConverter from "../../utilities/ascii-converter/tool";
import base64EncoderDecoder from "../../utilities/base64-encoder-decoder/tool";

export const TOOL_LIST: readonly ToolDefinition[] = [
  extractTextOcr,
  idPhotoMaker,
  scanDocument,
  scanIdCard,
  scanPassport,
  scanQrCode,
  docToPdf,
  heicToJpg,
  heicToPng,
  heicToWebp,
  imageToPdf,
  pdfToDoc,
  pdfToJpg,
  pdfToPng,
  pdfToPpt,
  pdfToTxtOcr,
  pdfToXls,
  pptToPdf,
  webpToJpg,
  webpToPng,
  xlsToPdf,
  mergePdf,
  signPdf,
  splitPdf,
  removePdfPages,
  pdfReader,
  cropImage,
  compressImage,
  resizeImage,
  splitImage,
  asciiConverter,
  base64EncoderDecoder,
  documentViewer,
  printPdf,
];
