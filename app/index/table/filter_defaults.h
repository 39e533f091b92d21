// The filter file's built-in text, used when "Config/筛选器.json" does not exist: seven filters
// (shortcuts, programs, video, images, text, office documents, archives) with their types and
// extension lists, in the relaxed JSON form the document reader accepts (no commas between
// members, /* */ comments). CR LF between lines, none after the last.
#pragma once

#include <string_view>

namespace tolvane {

// clang-format off
inline constexpr std::u16string_view kDefaultFilterText =
    u"[\r\n"
    u"\t{\r\n"
    u"\t\t\"名称\":\"快捷方式\"\r\n"
    u"\t\t\"类型\":100      /*  排序文件类型时,按数值排序,127是标记目录,所以,这里不能写127  */\r\n"
    u"\t\t\"后缀\":\"LNK\"\r\n"
    u"\t}\r\n"
    u"\t{\r\n"
    u"\t\t\"名称\":\"程序\"\r\n"
    u"\t\t\"类型\":99      /*  排序文件类型时,按数值排序,127是标记目录,所以,这里不能写127  */\r\n"
    u"\t\t\"后缀\":\"EXE,BAT,MSI,\"\r\n"
    u"\t}\r\n"
    u"\t{\r\n"
    u"\t\t\"名称\":\"视频\"\r\n"
    u"\t\t\"类型\":98      /*  排序文件类型时,按数值排序,127是标记目录,所以,这里不能写127  */\r\n"
    u"\t\t\"后缀\":\"MP4,MOV,AVI,FLV,WMV,MPEG,MKV,ASF,RM,RMVB,VOB,TS,DAT\"\r\n"
    u"\t}\r\n"
    u"\t{\r\n"
    u"\t\t\"名称\":\"图片\"\r\n"
    u"\t\t\"类型\":97      /*  排序文件类型时,按数值排序,127是标记目录,所以,这里不能写127  */\r\n"
    u"\t\t\"后缀\":\"BMP,GIF,JPG,JPEG,PNG,ICO,TIFF,PSD,SVG,WEBP,PCX,TGA,EXIF,FPX,CDR,PCD,DXF,UFO,EPS,AI,HDRI,RAW,WMF,FLIC,EMF\"\r\n"
    u"\t}\r\n"
    u"\t{\r\n"
    u"\t\t\"名称\":\"文档\"\r\n"
    u"\t\t\"类型\":96      /*  排序文件类型时,按数值排序,127是标记目录,所以,这里不能写127  */\r\n"
    u"\t\t\"后缀\":\"txt,html,cpp,ini,xml,csc\"\r\n"
    u"\t}\r\n"
    u"\t{\r\n"
    u"\t\t\"名称\":\"办公\"\r\n"
    u"\t\t\"类型\":95      /*  排序文件类型时,按数值排序,127是标记目录,所以,这里不能写127  */\r\n"
    u"\t\t\"后缀\":\"doc,csv,pdf,pptx,ppt,docx,doc,xlsx,xls,et,ett,xlt,xlsm,dbf,prn\"\r\n"
    u"\t}\r\n"
    u"\t{\r\n"
    u"\t\t\"名称\":\"压缩包\"\r\n"
    u"\t\t\"类型\":94      /*  排序文件类型时,按数值排序,127是标记目录,所以,这里不能写127  */\r\n"
    u"\t\t\"后缀\":\"RAR,ZIP,ZIPX,7Z,ISO,IMG,ISZ,CAB,ARJ,ACE,ALZ,UUE,TAR,GZ,GZIP,TGZ,TPZ,BZIP2,BZ2,BZ,TBZ,XPI,WIM,SWM,XAR,DEB,DMG,HFS,CPIO,LZMA,LZMA86,SPLIT,001\"\r\n"
    u"\t}\r\n"
    u"]\r\n"
    u"\r\n"
    u"/* 0=全部文件 */\r\n"
    u"/* 127=目录   */\r\n"
    u"/* 其它数值类型随便填写 */\r\n"
    u"/* 类型只能1~126 当然也可以 -126~1 */\r\n"
    u"/* 可以自己增加后缀, 增加筛选,前提是,类型没有重复的,类型也不能为127,因为 127 内部用来标记是否为目录 */";
// clang-format on

}  // namespace tolvane
