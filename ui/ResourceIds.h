/* The ids that the resource script and the code share: resource ids, dialog templates, control
   ids and the scripting codes. Plain #defines in C syntax, so that the resource compiler can read
   this file as well as the C++ compiler. The checks of the built resources keep their own literal
   tables on purpose: a wrong value here must still be caught there. */
#ifndef PNGFORMAT_UI_RESOURCE_IDS_H
#define PNGFORMAT_UI_RESOURCE_IDS_H

/* ---- resources ---- */
#define ID_PROPERTY_LIST 16000   /* PIPL */
#define ID_TERMINOLOGY 128       /* AETE; the property list names it */
#define ID_ABOUT_DIALOG 16000    /* about box template, run by the host's dialog procedure */
#define ID_OPTIONS_DIALOG 16002  /* options dialog template */
#define ID_ABOUT_STRING 16000    /* the about text, "%s" taking a version string */

/* ---- controls of the options dialog ---- */
#define ID_INTERLACE_NONE 8001
#define ID_INTERLACE_ADAM7 8002
/* Button ID_FILTER_FIRST + n stands for filter choice n (none, sub, up, average, Paeth, adaptive). */
#define ID_FILTER_FIRST 8010
#define ID_FILTER_NONE 8010
#define ID_FILTER_SUB 8011
#define ID_FILTER_UP 8012
#define ID_FILTER_AVERAGE 8013
#define ID_FILTER_PAETH 8014
#define ID_FILTER_ADAPTIVE 8015
#define ID_FILTER_LAST 8015

/* ---- scripting codes: four letters read as a big-endian number ---- */
/* The L suffix makes the resource compiler store each as a 32-bit word; C++ reads it as a long,
   which is 32 bits wide in every build of the plug-in. */
#define CODE_PGIT 0x50474954L  /* 'PGIT', the interlace key and its enumeration */
#define CODE_PGIN 0x5047494EL  /* 'PGIN', no interlacing */
#define CODE_PGIA 0x50474941L  /* 'PGIA', Adam7 */
#define CODE_PNGf 0x504E4766L  /* 'PNGf', the file type; also the filter key and its enumeration */
#define CODE_PGNo 0x50474E6FL  /* 'PGNo', filter none */
#define CODE_PGSb 0x50475362L  /* 'PGSb', filter sub */
#define CODE_PGUp 0x50475570L  /* 'PGUp', filter up */
#define CODE_PGAv 0x50474176L  /* 'PGAv', filter average */
#define CODE_PGPt 0x50475074L  /* 'PGPt', filter Paeth */
#define CODE_PGAd 0x50474164L  /* 'PGAd', adaptive filter choice */

#endif
