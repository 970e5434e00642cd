#!/usr/bin/env python3
"""Writes the sample home's Office and web templates.

    sample/template/make-templates.py [OUTPUT_FOLDER]

The templates carry markers for the sample Groups ("${title.N}" for column N
of a data record, "${=label}" for a formula result):

    excel/月度.xlsx      Group 月度, worksheet 月度销售
    word/销售.docx       Group 销售
    powerpoint/地区.pptx Group 地区
    web/销售.htm         Group 销售 (a GBK page)

The Office files are written part by part and zipped with fixed time stamps
and a fixed entry order, so running the script again gives the same files.
"""

import os
import sys
import zipfile
from xml.sax.saxutils import escape

STAMP = (2001, 1, 1, 0, 0, 0)
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "application/vnd.openxmlformats-officedocument."
NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main"
NS_P = "http://schemas.openxmlformats.org/presentationml/2006/main"
NS_W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
NS_S = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def write_zip(path, parts):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        for name, text in parts:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, text.encode("utf-8"))


def rels(items):
    body = "".join(
        '<Relationship Id="rId%d" Type="%s/%s" Target="%s"/>' % (i + 1, REL, t, target)
        for i, (t, target) in enumerate(items))
    return DECL + '<Relationships xmlns="%s">%s</Relationships>' % (PKG_REL, body)


def content_types(overrides):
    body = "".join('<Override PartName="%s" ContentType="%s%s"/>' % (p, CT, t) for p, t in overrides)
    return (DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>' + body +
            '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
            '<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>'
            '</Types>')


def doc_props(title, application):
    core = (DECL + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
            '<dc:title>%s</dc:title><dc:creator>ZEL</dc:creator>'
            '<dcterms:created xsi:type="dcterms:W3CDTF">2001-01-01T00:00:00Z</dcterms:created>'
            '</cp:coreProperties>' % escape(title))
    app = (DECL + '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
           '<Application>%s</Application></Properties>' % application)
    return [("docProps/core.xml", core), ("docProps/app.xml", app)]


def package_rels(main):
    return DECL + ('<Relationships xmlns="%s">'
                   '<Relationship Id="rId1" Type="%s/officeDocument" Target="%s"/>'
                   '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>'
                   '<Relationship Id="rId3" Type="%s/extended-properties" Target="docProps/app.xml"/>'
                   '</Relationships>') % (PKG_REL, REL, main, REL)


# --------------------------------------------------------------------------
# Workbook: Group 月度 (Items 月度 with 12 rows of month and amount, 产品
# with 3 rows of name and quantity; formulas 一季度 and 四季度).

def workbook():
    strings = []

    def s(text):
        if text not in strings:
            strings.append(text)
        return strings.index(text)

    rows = []

    def cell(ref, value=None, style=0, formula=None):
        attrs = ' r="%s"' % ref + (' s="%d"' % style if style else "")
        if formula is not None:
            return '<c%s><f>%s</f></c>' % (attrs, escape(formula))
        return '<c%s t="s"><v>%d</v></c>' % (attrs, s(value))

    rows.append('<row r="1">' + cell("A1", "月度销售报表", 3) + '</row>')
    rows.append('<row r="2">' + "".join(cell(c + "2", t, 3) for c, t in
                                        zip("ABDE", ["月份", "金额", "产品", "销量"])) + '</row>')
    for k in range(1, 13):
        r = k + 2
        cells = [cell("A%d" % r, "${月度(%d).1}" % k), cell("B%d" % r, "${月度(%d).2}" % k, 1)]
        if k <= 3:
            cells += [cell("D%d" % r, "${产品(%d).1}" % k), cell("E%d" % r, "${产品(%d).2}" % k, 4)]
        rows.append('<row r="%d">%s</row>' % (r, "".join(cells)))
    rows.append('<row r="15">' + cell("A15", "合计", 3) + cell("B15", style=1, formula="SUM(B3:B14)") +
                cell("D15", "合计", 3) + cell("E15", style=4, formula="SUM(E3:E5)") + '</row>')
    rows.append('<row r="16">' + cell("A16", "一季度") + cell("B16", "${=一季度}", 1) + '</row>')
    rows.append('<row r="17">' + cell("A17", "四季度") + cell("B17", "${=四季度}", 1) + '</row>')
    rows.append('<row r="18">' + cell("A18", "一季度占比") + cell("B18", style=2, formula="B16/B15") + '</row>')

    sheet = (DECL + '<worksheet xmlns="%s" xmlns:r="%s">'
             '<dimension ref="A1:E18"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>'
             '<sheetFormatPr defaultRowHeight="15"/>'
             '<cols><col min="1" max="1" width="14" customWidth="1"/><col min="2" max="2" width="16" customWidth="1"/>'
             '<col min="4" max="4" width="12" customWidth="1"/><col min="5" max="5" width="12" customWidth="1"/></cols>'
             '<sheetData>%s</sheetData>'
             '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
             '</worksheet>') % (NS_S, REL, "".join(rows))
    sst = (DECL + '<sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' %
           (NS_S, len(strings), len(strings), "".join('<si><t>%s</t></si>' % escape(t) for t in strings)))
    styles = (DECL + '<styleSheet xmlns="%s">'
              '<fonts count="2"><font><sz val="11"/><name val="宋体"/><family val="3"/><charset val="134"/></font>'
              '<font><b/><sz val="11"/><name val="宋体"/><family val="3"/><charset val="134"/></font></fonts>'
              '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
              '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="5"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
              '<xf numFmtId="4" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
              '<xf numFmtId="10" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
              '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
              '<xf numFmtId="3" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>'
              '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
              '</styleSheet>') % NS_S
    book = (DECL + '<workbook xmlns="%s" xmlns:r="%s">'
            '<bookViews><workbookView/></bookViews>'
            '<sheets><sheet name="月度销售" sheetId="1" r:id="rId1"/></sheets>'
            '<calcPr calcId="191029" fullCalcOnLoad="1"/></workbook>') % (NS_S, REL)
    return [
        ("[Content_Types].xml", content_types([
            ("/xl/workbook.xml", "spreadsheetml.sheet.main+xml"),
            ("/xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml"),
            ("/xl/styles.xml", "spreadsheetml.styles+xml"),
            ("/xl/sharedStrings.xml", "spreadsheetml.sharedStrings+xml")])),
        ("_rels/.rels", package_rels("xl/workbook.xml")),
        *doc_props("月度销售报表", "ZEL"),
        ("xl/workbook.xml", book),
        ("xl/_rels/workbook.xml.rels", rels([("worksheet", "worksheets/sheet1.xml"), ("styles", "styles.xml"),
                                             ("sharedStrings", "sharedStrings.xml")])),
        ("xl/worksheets/sheet1.xml", sheet),
        ("xl/styles.xml", styles),
        ("xl/sharedStrings.xml", sst),
    ]


# --------------------------------------------------------------------------
# Word document: Group 销售 (Items 上半年, 下半年 with one value, 总额 with
# amount and quantity; formulas 全年 and 平均单价).

def document():
    def run(text, bold=False, size=None):
        props = ("<w:b/>" if bold else "") + ('<w:sz w:val="%d"/><w:szCs w:val="%d"/>' % (size, size) if size else "")
        return '<w:r>%s<w:t xml:space="preserve">%s</w:t></w:r>' % (
            "<w:rPr>%s</w:rPr>" % props if props else "", escape(text))

    def para(*runs, center=False):
        ppr = '<w:pPr><w:jc w:val="center"/></w:pPr>' if center else ""
        return "<w:p>%s%s</w:p>" % (ppr, "".join(runs))

    def table(rows):
        grid = '<w:tblGrid><w:gridCol w:w="3000"/><w:gridCol w:w="3000"/></w:tblGrid>'
        border = "".join('<w:%s w:val="single" w:sz="4" w:space="0" w:color="000000"/>' % b
                         for b in ("top", "left", "bottom", "right", "insideH", "insideV"))
        body = ""
        for i, (a, b) in enumerate(rows):
            body += "<w:tr>%s</w:tr>" % "".join(
                '<w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/></w:tcPr>%s</w:tc>' % para(run(t, bold=(i == 0)))
                for t in (a, b))
        return ('<w:tbl><w:tblPr><w:tblW w:w="6000" w:type="dxa"/><w:tblBorders>%s</w:tblBorders></w:tblPr>%s%s</w:tbl>'
                % (border, grid, body))

    body = "".join([
        para(run("销售汇总报告", bold=True, size=36), center=True),
        para(run("上半年销售金额 ${上半年.1} 元，下半年销售金额 ${下半年.1} 元，全年合计 ${=全年} 元。")),
        para(run("全年售出 ${总额.2} 台，平均单价 ${=平均单价} 元。")),
        table([("项目", "金额(元)"), ("上半年", "${上半年.1}"), ("下半年", "${下半年.1}"),
               ("全年", "${=全年}"), ("平均单价", "${=平均单价}")]),
        para(run("")),
        '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>'
        '<w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/>'
        '</w:sectPr>',
    ])
    doc = (DECL + '<w:document xmlns:w="%s" xmlns:r="%s"><w:body>%s</w:body></w:document>') % (NS_W, REL, body)
    styles = (DECL + '<w:styles xmlns:w="%s"><w:docDefaults><w:rPrDefault><w:rPr>'
              '<w:rFonts w:ascii="Times New Roman" w:eastAsia="宋体" w:hAnsi="Times New Roman"/>'
              '<w:sz w:val="24"/><w:szCs w:val="24"/><w:lang w:val="en-US" w:eastAsia="zh-CN"/></w:rPr></w:rPrDefault>'
              '<w:pPrDefault><w:pPr><w:spacing w:after="120"/></w:pPr></w:pPrDefault></w:docDefaults>'
              '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
              '</w:styles>') % NS_W
    return [
        ("[Content_Types].xml", content_types([
            ("/word/document.xml", "wordprocessingml.document.main+xml"),
            ("/word/styles.xml", "wordprocessingml.styles+xml")])),
        ("_rels/.rels", package_rels("word/document.xml")),
        *doc_props("销售汇总报告", "ZEL"),
        ("word/document.xml", doc),
        ("word/_rels/document.xml.rels", rels([("styles", "styles.xml")])),
        ("word/styles.xml", styles),
    ]


# --------------------------------------------------------------------------
# Presentation: Group 地区 (group-by Item 地区 with rows 地区(1) to 地区(4)
# of region and amount, 指定地区 with count and amount; formulas 南北合计,
# 东西合计 and 指定地区笔均).

THEME = (
    DECL + '<a:theme xmlns:a="%s" name="ZEL"><a:themeElements>'
    '<a:clrScheme name="ZEL"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>'
    '<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="1F497D"/></a:dk2>'
    '<a:lt2><a:srgbClr val="EEECE1"/></a:lt2><a:accent1><a:srgbClr val="4F81BD"/></a:accent1>'
    '<a:accent2><a:srgbClr val="C0504D"/></a:accent2><a:accent3><a:srgbClr val="9BBB59"/></a:accent3>'
    '<a:accent4><a:srgbClr val="8064A2"/></a:accent4><a:accent5><a:srgbClr val="4BACC6"/></a:accent5>'
    '<a:accent6><a:srgbClr val="F79646"/></a:accent6><a:hlink><a:srgbClr val="0000FF"/></a:hlink>'
    '<a:folHlink><a:srgbClr val="800080"/></a:folHlink></a:clrScheme>'
    '<a:fontScheme name="ZEL"><a:majorFont><a:latin typeface="Calibri"/><a:ea typeface="宋体"/><a:cs typeface=""/></a:majorFont>'
    '<a:minorFont><a:latin typeface="Calibri"/><a:ea typeface="宋体"/><a:cs typeface=""/></a:minorFont></a:fontScheme>'
    '<a:fmtScheme name="ZEL"><a:fillStyleLst>'
    '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
    '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst>'
    '<a:lnStyleLst><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
    '<a:ln w="25400"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
    '<a:ln w="38100"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst>'
    '<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>'
    '<a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>'
    '<a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
    '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
    '</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>') % NS_A

PNS = 'xmlns:a="%s" xmlns:r="%s" xmlns:p="%s"' % (NS_A, REL, NS_P)
EMPTY_TREE = ('<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
              '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/>'
              '<a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>')


def text_box(shape_id, name, x, y, cx, cy, paragraphs, size):
    paras = "".join(
        '<a:p><a:r><a:rPr lang="zh-CN" altLang="en-US" sz="%d"%s/><a:t>%s</a:t></a:r></a:p>'
        % (size, ' b="1"' if bold else "", escape(text)) for text, bold in paragraphs)
    return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="%s"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
            '<p:spPr><a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>'
            '<p:txBody><a:bodyPr wrap="square" rtlCol="0"><a:spAutoFit/></a:bodyPr><a:lstStyle/>%s</p:txBody></p:sp>'
            % (shape_id, name, x, y, cx, cy, paras))


def presentation():
    slide_shapes = (
        text_box(2, "Title", 457200, 304800, 8229600, 830997, [("各地区销售", True)], 3600) +
        text_box(3, "Regions", 457200, 1371600, 4000000, 3500000, [
            ("华北 ${地区(1).2} 元", False), ("华东 ${地区(2).2} 元", False),
            ("华南 ${地区(3).2} 元", False), ("西部 ${地区(4).2} 元", False)], 2000) +
        text_box(4, "Totals", 4800600, 1371600, 3886200, 3500000, [
            ("南北合计 ${=南北合计} 元", False), ("东西合计 ${=东西合计} 元", False),
            ("指定地区 ${指定地区.1} 笔，${指定地区.2} 元", False), ("笔均 ${=指定地区笔均} 元", False)], 2000))
    slide = (DECL + '<p:sld %s><p:cSld><p:spTree>%s%s</p:spTree></p:cSld>'
             '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>') % (PNS, EMPTY_TREE, slide_shapes)
    layout = (DECL + '<p:sldLayout %s type="blank" preserve="1"><p:cSld name="Blank"><p:spTree>%s</p:spTree></p:cSld>'
              '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>') % (PNS, EMPTY_TREE)
    master = (DECL + '<p:sldMaster %s><p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>'
              '<p:spTree>%s</p:spTree></p:cSld>'
              '<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" '
              'accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>'
              '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>'
              '<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz="3600"/></a:lvl1pPr></p:titleStyle>'
              '<p:bodyStyle><a:lvl1pPr><a:defRPr sz="2000"/></a:lvl1pPr></p:bodyStyle>'
              '<p:otherStyle><a:lvl1pPr><a:defRPr sz="1800"/></a:lvl1pPr></p:otherStyle></p:txStyles>'
              '</p:sldMaster>') % (PNS, EMPTY_TREE)
    pres = (DECL + '<p:presentation %s saveSubsetFonts="1">'
            '<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>'
            '<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>'
            '<p:sldSz cx="9144000" cy="6858000" type="screen4x3"/><p:notesSz cx="6858000" cy="9144000"/>'
            '<p:defaultTextStyle><a:lvl1pPr><a:defRPr sz="1800"/></a:lvl1pPr></p:defaultTextStyle>'
            '</p:presentation>') % PNS
    return [
        ("[Content_Types].xml", content_types([
            ("/ppt/presentation.xml", "presentationml.presentation.main+xml"),
            ("/ppt/slideMasters/slideMaster1.xml", "presentationml.slideMaster+xml"),
            ("/ppt/slideLayouts/slideLayout1.xml", "presentationml.slideLayout+xml"),
            ("/ppt/slides/slide1.xml", "presentationml.slide+xml"),
            ("/ppt/theme/theme1.xml", "theme+xml"),
            ("/ppt/presProps.xml", "presentationml.presProps+xml"),
            ("/ppt/viewProps.xml", "presentationml.viewProps+xml"),
            ("/ppt/tableStyles.xml", "presentationml.tableStyles+xml")])),
        ("_rels/.rels", package_rels("ppt/presentation.xml")),
        *doc_props("各地区销售", "ZEL"),
        ("ppt/presentation.xml", pres),
        ("ppt/_rels/presentation.xml.rels", rels([("slideMaster", "slideMasters/slideMaster1.xml"),
                                                  ("slide", "slides/slide1.xml"), ("theme", "theme/theme1.xml"),
                                                  ("presProps", "presProps.xml"), ("viewProps", "viewProps.xml"),
                                                  ("tableStyles", "tableStyles.xml")])),
        ("ppt/slideMasters/slideMaster1.xml", master),
        ("ppt/slideMasters/_rels/slideMaster1.xml.rels", rels([("slideLayout", "../slideLayouts/slideLayout1.xml"),
                                                                ("theme", "../theme/theme1.xml")])),
        ("ppt/slideLayouts/slideLayout1.xml", layout),
        ("ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels([("slideMaster", "../slideMasters/slideMaster1.xml")])),
        ("ppt/slides/slide1.xml", slide),
        ("ppt/slides/_rels/slide1.xml.rels", rels([("slideLayout", "../slideLayouts/slideLayout1.xml")])),
        ("ppt/theme/theme1.xml", THEME),
        ("ppt/presProps.xml", DECL + '<p:presentationPr %s/>' % PNS),
        ("ppt/viewProps.xml", DECL + '<p:viewPr %s><p:gridSpacing cx="76200" cy="76200"/></p:viewPr>' % PNS),
        ("ppt/tableStyles.xml", DECL + '<a:tblStyleLst xmlns:a="%s" def="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"/>' % NS_A),
    ]


# --------------------------------------------------------------------------
# Web page: Group 销售, in GBK like the result files.

def web_page():
    rows = [("上半年销售金额", "${上半年.1}"), ("下半年销售金额", "${下半年.1}"), ("全年合计", "${=全年}"),
            ("全年数量", "${总额.2}"), ("平均单价", "${=平均单价}")]
    body = "".join("<tr><td>%s</td><td align=\"right\">%s</td></tr>\r\n" % r for r in rows)
    page = ("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">\r\n"
            "<title>销售汇总</title>\r\n</head>\r\n<body>\r\n<h1>销售汇总</h1>\r\n"
            "<table border=\"1\" cellpadding=\"4\">\r\n<tr><th>项目</th><th>金额(元)</th></tr>\r\n"
            + body + "</table>\r\n</body>\r\n</html>\r\n")
    return page.encode("gbk")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    # The names on disk are UTF-8, as the server names them.
    write_zip(os.path.join(out, "excel", "月度.xlsx"), workbook())
    write_zip(os.path.join(out, "word", "销售.docx"), document())
    write_zip(os.path.join(out, "powerpoint", "地区.pptx"), presentation())
    os.makedirs(os.path.join(out, "web"), exist_ok=True)
    with open(os.path.join(out, "web", "销售.htm"), "wb") as f:
        f.write(web_page())


if __name__ == "__main__":
    main()
