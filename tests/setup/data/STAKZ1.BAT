@ECHO OFF
ECHO !! Example Batch File !!
ECHO --------------------------------
ECHO Flipstakes For Node 1
ECHO --------------------------------
CD\STAKZ
FLIPSTK 1
CD\
