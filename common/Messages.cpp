/*
 * Builds the program's message texts from a catalog that holds an English and a Japanese pattern
 * under each id. MessageText finds the entry, picks the pattern and copies it byte by byte,
 * putting the arguments in place of the numbered placeholders; AppendArgument escapes what could
 * break or reorder a line, helped by two functions that classify the UTF-8 bytes ahead. Joined
 * strings several such texts into one, and UnplannedFailure uses it for the English text the
 * exception carries and for the language asked for later. The catalog is constant, so calls need
 * no order.
 */
#include "Messages.h"

#include "ProgramEnd.h"
#include "win32api.h"

namespace {

// One row of the catalog. The rows below are filled by position, so the order of these three
// fields must stay as it is: swapping the two texts would still compile and would show each user
// the other language.
struct Entry {
    // The key EntryFor compares. Rows need not follow the order of the enumeration, since the
    // look-up goes by this value and not by position.
    MessageId id;
    // The pattern for every language but Japanese. "{1}" to "{9}" stand for the caller's
    // arguments, counted from one, and may appear in any order or more than once: GroupNotGivable
    // names {2} twice. Adjacent literals are joined with nothing between them, so a text split
    // over several source lines must carry its own space at the break.
    const char* english;
    // The same message with the same argument numbers, though often in another order:
    // EmptyBinaryRegistryValue names {1} before {2} in English and {2} before {1} here. A new or
    // renumbered placeholder has to be changed in both texts, because one argument list serves
    // them both.
    const char* japanese;
};

// The texts are laid out by hand, one sentence per line where it fits.
// clang-format off
constexpr Entry kCatalog[] = {
    {MessageId::FileOpen, "Cannot open \"{1}\": {2}", "ファイル「{1}」を開けません: {2}"},
    {MessageId::FileRead, "Cannot read \"{1}\": {2}", "ファイル「{1}」を読み込めません: {2}"},
    {MessageId::FileReadDetails, "Cannot read the details of \"{1}\": {2}",
     "ファイル「{1}」の情報を読み込めません: {2}"},
    {MessageId::FileKeepBackup, "Cannot keep the backup \"{1}\": {2}", "バックアップ「{1}」を保存できません: {2}"},
    {MessageId::FileReplace, "Cannot replace \"{1}\": {2}", "ファイル「{1}」を置き換えられません: {2}"},
    {MessageId::FileLock, "Cannot lock \"{1}\": {2}", "ファイル「{1}」をロックできません: {2}"},
    {MessageId::FileResolve, "Cannot find where \"{1}\" really lives: {2}",
     "ファイル「{1}」の実際の場所を調べられません: {2}"},
    {MessageId::FileReadAttributes, "Cannot read the attributes of \"{1}\": {2}",
     "ファイル「{1}」の属性を読み込めません: {2}"},
    {MessageId::FileChangedOnDisk,
     "The file \"{1}\" was changed by another program after it was loaded (is the game running?). Its "
     "version was kept and nothing was written; close the game and run again.",
     "ファイル「{1}」は読み込んだ後に他のプログラムによって変更されました (ゲームが起動していませんか?)。"
     "そのプログラムの内容をそのまま残し、何も書き込んでいません。ゲームを終了してから、もう一度実行してください。"},
    {MessageId::FileChangedWhileReading,
     "The file \"{1}\" changed while it was being read (is the game running?); nothing was written.",
     "ファイル「{1}」は読み込み中に変更されました (ゲームが起動していませんか?)。何も書き込んでいません。"},
    {MessageId::AnotherRunBusy,
     "Another run of KolvetX is working on \"{1}\"; nothing was changed. Run it again once that one has "
     "finished.",
     "別の KolvetX がファイル「{1}」を処理しています。何も変更していません。そちらが終わってから、"
     "もう一度実行してください。"},
    {MessageId::LockedOutOfSight,
     "\"{1}\" is locked by a process this run cannot see (one in another sandbox or PID namespace, perhaps "
     "another run of KolvetX); nothing was changed. Run it again once that one has finished.",
     "ファイル「{1}」は、この実行からは見えないプロセス (別のサンドボックスや PID 名前空間のもの。別の KolvetX "
     "の場合もあります) によってロックされています。何も変更していません。そちらが終わってから、"
     "もう一度実行してください。"},
    {MessageId::NewFileNotWritten,
     "Cannot write the new files for \"{1}\" beside it: {2}", "「{1}」の隣に新しいファイルを書き込めません: {2}"},
    {MessageId::BackupReadOnly,
     "The backup \"{1}\" is read-only, so the original cannot be kept there. Move the backup elsewhere or "
     "clear its read-only flag, then run again.",
     "バックアップ「{1}」は読み取り専用のため、元のデータを保存できません。"
     "バックアップを別の場所に移すか読み取り専用を解除してから、もう一度実行してください。"},
    {MessageId::BackupNowHoldsLoaded,
     "The save was not changed; its backup \"{1}\" now holds the save's bytes as they were loaded.",
     "セーブは変更していません。バックアップ「{1}」には読み込んだ時点のセーブの内容が入っています。"},
    {MessageId::LeftoverKept,
     "\"{1}\" lies beside the save under a name like the ones this program writes, and is not shown to be a "
     "copy of the save or its backup, so it was kept. Look at it and remove it yourself if it is not needed.",
     "「{1}」はこのプログラムが書くものと同じ形の名前でセーブの横にありますが、セーブやバックアップの"
     "コピーであると確かめられないため、残しました。内容を確認し、不要であれば削除してください。"},
    {MessageId::LockedByAnother,
     "\"{1}\" is locked by {2}, which is not a run of KolvetX by this account; nothing was changed.",
     "ファイル「{1}」は {2} によってロックされています (このアカウントの KolvetX ではありません)。"
     "何も変更していません。"},
    {MessageId::ChangedAfterBackup,
     "The file \"{1}\" was changed by another program just as it was to be replaced (is the game running?). "
     "Its version was kept and the save was not patched; \"{2}\" holds the bytes as they were loaded. Close the "
     "game and run again.",
     "ファイル「{1}」は置き換える直前に他のプログラムによって変更されました (ゲームが起動していませんか?)。"
     "そのプログラムの内容を残し、パッチは当てていません。「{2}」には読み込んだ時点の内容があります。"
     "ゲームを終了してから、もう一度実行してください。"},
    {MessageId::ChangedAtTheReplace,
     "Another program saved \"{1}\" in the very instant it was replaced, and again after. What it saved last is "
     "in place; what it saved before is kept as \"{2}\". The save was not patched.",
     "ファイル「{1}」は置き換えた瞬間とその後に他のプログラムによって保存されました。最後に保存された内容が"
     "そのまま残り、その前の内容は「{2}」として残してあります。パッチは当てていません。"},
    {MessageId::ChangedDuringPutBack,
     "Another program saved \"{1}\" again while its earlier save was being put back. Its latest save is kept as "
     "\"{2}\"; \"{1}\" holds the one before. The save was not patched.",
     "ファイル「{1}」は、前の保存内容を元に戻している間に他のプログラムによってもう一度保存されました。"
     "最後に保存された内容は「{2}」として残し、「{1}」にはその前の内容があります。パッチは当てていません。"},
    {MessageId::PatchedFileInUse,
     "Another program used \"{1}\" as it was patched and still holds the patched file open, so that file was "
     "kept as \"{2}\": what the program writes there may be its latest save. \"{1}\" is not patched. Close the "
     "program, then look at \"{2}\" before running again.",
     "ファイル「{1}」はパッチを当てる瞬間に他のプログラムに使われ、パッチを当てたファイルはまだそのプログラムに"
     "開かれています。そのプログラムが書き込む内容が最新のセーブかもしれないため、そのファイルは「{2}」として"
     "残しました。「{1}」にはパッチを当てていません。プログラムを閉じて、もう一度実行する前に「{2}」を確認して"
     "ください。"},
    {MessageId::ChangedNotPutBack,
     "\"{1}\" was changed by another program just as it was replaced, and its version could not be put back: "
     "{3} The save is patched; the other program's version is kept as \"{2}\".",
     "ファイル「{1}」は置き換えた瞬間に他のプログラムによって変更されましたが、その内容を元に戻せませんでした: "
     "{3} セーブにはパッチを当てました。そのプログラムの内容は「{2}」として残してあります。"},
    {MessageId::BackupNotFlushed,
     "The backup \"{1}\" was written but could not be flushed to the disk: {2}",
     "バックアップ「{1}」は書き込みましたが、ディスクに書き出せませんでした: {2}"},
    {MessageId::PatchedNotFlushed,
     "\"{1}\" was patched (the original is in its backup), but the change could not be flushed to the disk: {2}",
     "ファイル「{1}」にはパッチを当てました (元のデータはバックアップにあります) が、変更をディスクに"
     "書き出せませんでした: {2}"},
    {MessageId::NotCheckedAfterReplace,
     "\"{1}\" was replaced, but then \"{2}\" could not be looked at: {3} The run stopped there and deleted "
     "nothing it had moved: \"{1}\" holds the patched bytes or a save another program made at that instant, "
     "and any other version it moved is kept as \"{4}\" or \"{5}\".",
     "ファイル「{1}」は置き換えましたが、その後「{2}」を確認できませんでした: {3} "
     "移したファイルは削除せずに止めました。「{1}」にはパッチを当てた内容か、その瞬間に他のプログラムが"
     "保存した内容があり、移したほかの内容は「{4}」または「{5}」として残してあります。"},
    {MessageId::PatchedNotLookedAt,
     "\"{1}\" was patched, but it could not be looked at once more to see that no other program saved over it "
     "since: {2}",
     "ファイル「{1}」にはパッチを当てましたが、その後に他のプログラムが保存していないかを確かめられませんでした: "
     "{2}"},
    {MessageId::PatchedLeftOld,
     "\"{1}\" was patched (the original is in its backup), but the old file \"{2}\" could not be removed: {3}",
     "ファイル「{1}」にはパッチを当てました (元のデータはバックアップにあります) が、古いファイル「{2}」を"
     "削除できませんでした: {3}"},
    {MessageId::GroupNotGivable,
     "Cannot write \"{1}\" keeping its group {2}: this account is not a member of it. Add this account to {2}, "
     "or give the file a group of this account's (chgrp), then run again.",
     "ファイル「{1}」のグループ {2} を保ったまま書き込めません: このアカウントは {2} のメンバーではありません。"
     "このアカウントを {2} に加えるか、ファイルのグループを変更 (chgrp) してから、もう一度実行してください。"},
    {MessageId::OwnerNotGivable,
     "Cannot write \"{1}\" without taking it from its owner: it belongs to {2}, and this account cannot make "
     "a new file theirs. Run as {2}.",
     "ファイル「{1}」は {2} のもので、このアカウントでは新しいファイルを {2} のものにできないため、書き込めません。"
     "{2} として実行してください。"},
    {MessageId::SaveTooLargeForMemory,
     "Not enough memory to load \"{1}\", which holds {2} bytes; nothing was changed.",
     "ファイル「{1}」({2} バイト) を読み込むためのメモリが足りません。何も変更していません。"},
    {MessageId::SavePathTooLong,
     "The path of \"{1}\" is too long for this program: with the names it writes beside the save, it passes "
     "the {2} characters a path may have. Move the game to a shorter folder; nothing was changed.",
     "ファイル「{1}」のパスはこのプログラムには長すぎます: セーブの横に書くファイル名を含めると、"
     "パスの上限 {2} 文字を超えます。ゲームをもっと短いフォルダーに移してください。何も変更していません。"},
    {MessageId::IndexOutOfRange,
     "Index out of range: offset {1} lies outside the save data, which holds {2} bytes.",
     "インデックスが有効範囲にありません: オフセット {1} はセーブデータ ({2} バイト) の範囲外です。"},
    {MessageId::OwnerWindowFailed, "Cannot create the owner window: {1}",
     "オーナーウィンドウを作成できません: {1}"},
    {MessageId::CurrentFolderUnreadable, "Cannot read the current folder: {1}",
     "カレントフォルダーを取得できません: {1}"},
    {MessageId::OutOfMemory, "Out of memory.", "メモリが不足しています。"},
    {MessageId::HexOverflow, "Overflow: the hexadecimal number \"{1}\" does not fit in 32 bits.",
     "オーバーフローしました: 16 進数「{1}」は 32 ビットに収まりません。"},
    {MessageId::HexInvalid, "Invalid hexadecimal text \"{1}\".", "16 進数として無効な文字列「{1}」です。"},
    {MessageId::EmptyBinaryRegistryValue,
     "The registry value \"{1}\" under \"{2}\" is binary with no bytes, which cannot be read as an array.",
     "レジストリ「{2}」の値「{1}」は 0 バイトのバイナリ値のため、配列として読み込めません。"},
    {MessageId::EmptyByteArrayNotStorable, "Cannot store an empty byte array in the registry.",
     "空のバイト配列はレジストリに保存できません。"},
    {MessageId::EmptyValueNotStorable, "Cannot store an empty value in the registry.",
     "空の値はレジストリに保存できません。"},
    {MessageId::TypeMismatchByteArray, "Type mismatch: a byte array has no text form.",
     "型が一致しません: バイト配列は文字列にできません。"},
    {MessageId::RegistryTextNotInCodePage,
     "The registry value \"{1}\" under \"{2}\" holds \"{3}\", which has characters the system's code page cannot "
     "express, so it would name another file; nothing was changed.",
     "レジストリ「{2}」の値「{1}」の「{3}」には、システムのコード ページで表せない文字が含まれているため、"
     "別のファイルを指してしまいます。何も変更していません。"},
    {MessageId::DialogFailed, "The file choice dialog failed (CommDlgExtendedError 0x{1}).",
     "ファイル選択ダイアログでエラーが発生しました (CommDlgExtendedError 0x{1})。"},
    {MessageId::DialogPathTooLong,
     "The file choice dialog failed: the chosen path is longer than {2} characters "
     "(CommDlgExtendedError 0x{1}).",
     "ファイル選択ダイアログでエラーが発生しました: 選択したパスが {2} 文字を超えています "
     "(CommDlgExtendedError 0x{1})。"},
    {MessageId::RegistryFileHint,
     "The game was looked for in the registry file \"{1}\". If the game is installed in another Wine prefix, start KolvetX "
     "with WINEPREFIX set to that prefix's folder, for example: WINEPREFIX=~/.wine-kolvet kolvetx",
     "ゲームをレジストリファイル「{1}」で探しました。ゲームを別の Wine プレフィックスにインストールした場合は、"
     "WINEPREFIX にそのフォルダーを指定して KolvetX を起動してください (例: "
     "WINEPREFIX=~/.wine-kolvet kolvetx)。"},
    {MessageId::PrefixSearchHint,
     "The game was looked for in the Wine prefixes in these places, and none of them holds it:\n{1}{2}"
     "If the game is installed in another Wine prefix, start KolvetX with that prefix's folder, for example: "
     "kolvetx --prefix ~/.wine-kolvet",
     "次の場所の Wine プレフィックスでゲームを探しましたが、見つかりませんでした:\n{1}{2}"
     "ゲームを別の Wine プレフィックスにインストールした場合は、そのフォルダーを指定して KolvetX を起動してください "
     "(例: kolvetx --prefix ~/.wine-kolvet)。"},
    {MessageId::PrefixInUse, "Using the Wine prefix \"{1}\" ({2}).",
     "Wine プレフィックス「{1}」({2}) を使います。"},
    {MessageId::PrefixChoice,
     "The game is installed in more than one Wine prefix. Choose the one whose save is to be patched.",
     "ゲームは複数の Wine プレフィックスにインストールされています。セーブを書き換えるプレフィックスを選んでください。"},
    {MessageId::PrefixChoiceAgain, "Type a number from 1 to {1}, or an empty line to cancel.",
     "1 から {1} までの番号を入力してください (空行で取り消します)。"},
    {MessageId::LauncherFileSkipped, "Skipped \"{1}\": {2}", "「{1}」を読み飛ばしました: {2}"},
    {MessageId::PrefixFolderMissing, "The Wine prefix folder \"{1}\" does not exist; nothing was changed.",
     "Wine プレフィックスのフォルダー「{1}」がありません。何も変更していません。"},
    {MessageId::PrefixNotAFolder, "\"{1}\" is not a folder, so it is no Wine prefix; nothing was changed.",
     "「{1}」はフォルダーではないため、Wine プレフィックスではありません。何も変更していません。"},
    {MessageId::PrefixFolderUnreadable,
     "The Wine prefix folder \"{1}\" cannot be reached: {2}; nothing was changed.",
     "Wine プレフィックスのフォルダー「{1}」にアクセスできません: {2}。何も変更していません。"},
    {MessageId::SaveArgumentHasBackslash,
     "\"{1}\" has a backslash in it, which this program reads as a folder separator, so it would reach another "
     "file; nothing was changed.",
     "「{1}」には「\\」が含まれています。このプログラムはこれをフォルダーの区切りとして読むため、別のファイルを"
     "指してしまいます。何も変更していません。"},
    {MessageId::SaveArgumentNamesFolder, "\"{1}\" names a folder, not a save file; nothing was changed.",
     "「{1}」はセーブファイルではなく、フォルダーを指しています。何も変更していません。"},
    // What the files hold once a write-back stopped; {1} the backup.
    {MessageId::NothingChanged, "Nothing was changed.", "何も変更していません。"},
    {MessageId::SaveNotChanged, "The save and its backup were not changed.",
     "セーブとバックアップは変更していません。"},
    {MessageId::PatchedWithBackup, "The save is patched; its backup \"{1}\" holds the original.",
     "セーブにはパッチを当てました。バックアップ「{1}」に元のデータがあります。"},
    {MessageId::PatchedNoBackup, "The save is patched.", "セーブにはパッチを当てました。"},
    {MessageId::AnothersSaveWithBackup,
     "Another program's save is in place and was kept; the save was not patched. Its backup \"{1}\" holds the "
     "bytes as they were loaded.",
     "他のプログラムが保存した内容をそのまま残し、パッチは当てていません。バックアップ「{1}」には読み込んだ時点の"
     "内容があります。"},
    {MessageId::AnothersSaveKept, "Another program's save is in place and was kept; the save was not patched.",
     "他のプログラムが保存した内容をそのまま残し、パッチは当てていません。"},
    {MessageId::SaveNotToldNow, "What the save holds now could not be looked at.",
     "セーブに今何が入っているかを確認できませんでした。"},
    {MessageId::SaveNotToldNowWithBackup,
     "What the save holds now could not be looked at; its backup \"{1}\" holds the original.",
     "セーブに今何が入っているかを確認できませんでした。バックアップ「{1}」に元のデータがあります。"},
    // {1} the files, quoted, separated by commas
    {MessageId::RunFilesStay,
     "Files of this program's runs could not be removed and stay beside the save: {1}. Each holds only a copy "
     "of the save's or its backup's bytes (as loaded, or patched), or part of one; remove them if the next run "
     "cannot.",
     "このプログラムの実行が作ったファイルを削除できず、セーブの横に残っています: {1}。どれもセーブか"
     "バックアップの内容 (読み込んだもの、またはパッチを当てたもの) のコピーか、その一部だけです。"
     "次の実行でも削除できない場合は、削除してください。"},
    {MessageId::GameRunning,
     "The game ({1}) is running in the Wine prefix \"{2}\"; it would save over the patch, so nothing was "
     "changed. Close the game, then run again.",
     "ゲーム ({1}) が Wine プレフィックス「{2}」で実行中です。パッチの上に保存されてしまうため、"
     "何も変更していません。ゲームを終了してから、もう一度実行してください。"},
    {MessageId::GameRunningRestore,
     "The game ({1}) is running in the Wine prefix \"{2}\"; it would save its own state over the restored save, "
     "so nothing was changed. Close the game, then run again.",
     "ゲーム ({1}) が Wine プレフィックス「{2}」で実行中です。戻したセーブの上にゲームが自分の状態を保存して"
     "しまうため、何も変更していません。ゲームを終了してから、もう一度実行してください。"},
    {MessageId::WineServerRunning,
     "Wine is running for the Wine prefix \"{1}\", perhaps with the game in it, and this run cannot see its "
     "programs; nothing was changed. Close the game, then run again.",
     "Wine プレフィックス「{1}」で Wine が実行中で、ゲームが動いているかもしれませんが、この実行からは"
     "そのプログラムを確認できません。何も変更していません。ゲームを終了してから、もう一度実行してください。"},
    {MessageId::NothingCanBeShown,
     "Cannot show anything: there is a display, but neither zenity nor kdialog is installed and no terminal is "
     "attached, so nothing was changed. Install zenity (or kdialog on KDE), or run kolvetx from a terminal.",
     "何も表示できません: 画面はありますが zenity も kdialog もインストールされておらず、端末もないため、"
     "何も変更していません。zenity (KDE では kdialog) をインストールするか、端末から kolvetx を実行してください。"},
    {MessageId::RunFilesNotRemovable,
     "Cannot patch \"{1}\": copies that earlier runs of this program left beside it cannot be removed (the "
     "folder does not let files go, or another program has them open), and this run would leave its own there "
     "too.",
     "「{1}」にパッチを当てられません。このプログラムの以前の実行がセーブの横に残したコピーを削除できず "
     "(フォルダーがファイルの削除を許さないか、他のプログラムがそれを開いています)、この実行も自分のファイルを"
     "そこに残すことになるためです。"},
    {MessageId::DisplayDoesNotAnswer,
     "Cannot show anything: the display \"{1}\" does not answer and no terminal is attached, so nothing was "
     "changed. Run kolvetx on the desktop it was started from, or from a terminal.",
     "何も表示できません: 画面「{1}」が応答せず、端末もないため、何も変更していません。"
     "起動したデスクトップ上で、または端末から kolvetx を実行してください。"},
    {MessageId::ToolCannotOpenDisplay,
     "Cannot show anything: the dialog tool could not open the display \"{1}\" ({2}) and no terminal is "
     "attached, so nothing was changed. Run kolvetx on the desktop it was started from, or from a terminal.",
     "何も表示できません: ダイアログのツールが画面「{1}」を開けず ({2})、端末もないため、何も変更していません。"
     "起動したデスクトップ上で、または端末から kolvetx を実行してください。"},
    // A run that puts the original back.
    {MessageId::RestoredSave, "The save holds the original again.", "セーブは元のデータに戻りました。"},
    {MessageId::AnothersSaveNotRestored,
     "Another program's save is in place and was kept; the original was not put back.",
     "他のプログラムが保存した内容をそのまま残し、元のデータには戻していません。"},
    {MessageId::RestoreChangedAtTheReplace,
     "Another program saved \"{1}\" in the very instant it was replaced, and again after. What it saved last is "
     "in place; what it saved before is kept as \"{2}\". The original was not put back.",
     "ファイル「{1}」は置き換えた瞬間とその後に他のプログラムによって保存されました。最後に保存された内容が"
     "そのまま残り、その前の内容は「{2}」として残してあります。元のデータには戻していません。"},
    {MessageId::RestoreChangedDuringPutBack,
     "Another program saved \"{1}\" again while its earlier save was being put back. Its latest save is kept as "
     "\"{2}\"; \"{1}\" holds the one before. The original was not put back.",
     "ファイル「{1}」は、前の保存内容を元に戻している間に他のプログラムによってもう一度保存されました。"
     "最後に保存された内容は「{2}」として残し、「{1}」にはその前の内容があります。元のデータには戻していません。"},
    {MessageId::RestoredFileInUse,
     "Another program used \"{1}\" as the original was put back and still holds that file open, so it was kept "
     "as \"{2}\": what the program writes there may be its latest save. \"{1}\" does not hold the original. "
     "Close the program, then look at \"{2}\" before running again.",
     "ファイル「{1}」は元のデータに戻す瞬間に他のプログラムに使われ、そのファイルはまだそのプログラムに"
     "開かれています。そのプログラムが書き込む内容が最新のセーブかもしれないため、そのファイルは「{2}」として"
     "残しました。「{1}」は元のデータに戻っていません。プログラムを閉じて、もう一度実行する前に「{2}」を確認して"
     "ください。"},
    {MessageId::RestoreChangedNotPutBack,
     "\"{1}\" was changed by another program just as it was replaced, and its version could not be put back: "
     "{3} The save holds the original again; the other program's version is kept as \"{2}\".",
     "ファイル「{1}」は置き換えた瞬間に他のプログラムによって変更されましたが、その内容を元に戻せませんでした: "
     "{3} セーブは元のデータに戻りました。そのプログラムの内容は「{2}」として残してあります。"},
    {MessageId::RestoredNotFlushed,
     "\"{1}\" holds the original again, but the change could not be flushed to the disk: {2}",
     "ファイル「{1}」は元のデータに戻りましたが、変更をディスクに書き出せませんでした: {2}"},
    {MessageId::RestoredNotLookedAt,
     "\"{1}\" holds the original again, but it could not be looked at once more to see that no other program "
     "saved over it since: {2}",
     "ファイル「{1}」は元のデータに戻りましたが、その後に他のプログラムが保存していないかを確かめられませんでした: "
     "{2}"},
    {MessageId::RestoredLeftOld,
     "\"{1}\" holds the original again, but the old file \"{2}\" could not be removed: {3}",
     "ファイル「{1}」は元のデータに戻りましたが、古いファイル「{2}」を削除できませんでした: {3}"},
    {MessageId::RestoreNotCheckedAfterReplace,
     "\"{1}\" was replaced, but then \"{2}\" could not be looked at: {3} The run stopped there and deleted "
     "nothing it had moved: \"{1}\" holds the original's bytes or a save another program made at that instant, "
     "and any other version it moved is kept as \"{4}\" or \"{5}\".",
     "ファイル「{1}」は置き換えましたが、その後「{2}」を確認できませんでした: {3} "
     "移したファイルは削除せずに止めました。「{1}」には元のデータか、その瞬間に他のプログラムが"
     "保存した内容があり、移したほかの内容は「{4}」または「{5}」として残してあります。"},
    {MessageId::RestoreRunFilesStay,
     "Files of this program's runs could not be removed and stay beside the save: {1}. Each holds only a copy "
     "of the save's or its backup's bytes, or part of one; remove them if the next run cannot.",
     "このプログラムの実行が作ったファイルを削除できず、セーブの横に残っています: {1}。どれもセーブか"
     "バックアップの内容のコピーか、その一部だけです。次の実行でも削除できない場合は、削除してください。"},
    {MessageId::RestoreNoBackup, "There is no backup \"{1}\" to put back; nothing was changed.",
     "バックアップ「{1}」がないため、元に戻せません。何も変更していません。"},
    {MessageId::RestoreBackupIsFolder, "\"{1}\" is a folder, not a backup of the save; nothing was changed.",
     "「{1}」はフォルダーで、セーブのバックアップではありません。何も変更していません。"},
    {MessageId::RestoreBackupNotAFile,
     "\"{1}\" is not a regular file (a FIFO, a device or a socket), so it is no backup of the save; nothing was "
     "changed.",
     "「{1}」は通常のファイルではない (FIFO、デバイス、ソケットなど) ため、セーブのバックアップではありません。"
     "何も変更していません。"},
    {MessageId::RestoreBackupUnreadable, "The backup \"{1}\" cannot be read: {2} Nothing was changed.",
     "バックアップ「{1}」を読み込めません: {2} 何も変更していません。"},
    {MessageId::CheckBackupFolder, "Backup: \"{1}\" is a folder, not a backup of the save",
     "バックアップ: 「{1}」はフォルダーで、セーブのバックアップではありません"},
    {MessageId::CheckBackupNotAFile,
     "Backup: \"{1}\" is not a regular file (a FIFO, a device or a socket), so no backup of the save",
     "バックアップ: 「{1}」は通常のファイルではない (FIFO、デバイス、ソケットなど) ため、セーブのバックアップでは"
     "ありません"},
    {MessageId::RestoreOtherLength,
     "\"{1}\" is no backup of \"{3}\": it holds {2} bytes, the save {4}. Nothing was changed.",
     "「{1}」は「{3}」のバックアップではありません: 「{1}」は {2} バイト、セーブは {4} バイトです。"
     "何も変更していません。"},
    {MessageId::RestoreOtherBytes,
     "\"{1}\" is no backup of \"{2}\": they differ at offset {3}, outside the patched bytes 608-991. Nothing was "
     "changed.",
     "「{1}」は「{2}」のバックアップではありません: パッチの範囲 (608-991) の外のオフセット {3} で内容が"
     "異なります。何も変更していません。"},
    {MessageId::Restored, "\"{1}\" holds the original again, from \"{2}\", which is left as it is.",
     "「{1}」を「{2}」の元のデータに戻しました。「{2}」はそのまま残してあります。"},
    {MessageId::RestoreBackupIsTheSave,
     "\"{1}\" is the save \"{2}\" itself (a link to the same file), not a copy to go back to. Nothing was "
     "changed.",
     "「{1}」はセーブ「{2}」そのもの (同じファイルへのリンク) で、戻すためのコピーではありません。"
     "何も変更していません。"},
    {MessageId::RestoreBackupSameAsPatched,
     "\"{1}\" holds the same bytes as the patched save \"{2}\"; it is not an original to go back to. Nothing "
     "was changed.",
     "「{1}」はパッチを当てたセーブ「{2}」と同じ内容で、戻すための元のデータではありません。"
     "何も変更していません。"},
    {MessageId::RestoreBackupHoldsPatch,
     "\"{1}\" holds the patch (bytes 608-991 all 0xFF); it is not an original of \"{2}\" to go back to. "
     "Nothing was changed.",
     "「{1}」にはパッチが当たっていて (608-991 がすべて 0xFF)、「{2}」の戻すための元のデータではありません。"
     "何も変更していません。"},
    {MessageId::RestoreNotNeeded, "\"{1}\" held the same bytes as its backup \"{2}\" already, and holds them still.",
     "「{1}」はバックアップ「{2}」と同じ内容でした。内容はそのままです。"},
    {MessageId::FinishedNote, "Patched \"{1}\"; the original is in \"{2}\". To undo: {3}",
     "「{1}」にパッチを当てました。元のデータは「{2}」にあります。元に戻すには: {3}"},
    // The undo where no command can name the save.
    {MessageId::UndoInWords, "close the game, then copy \"{2}\" over \"{1}\".",
     "ゲームを終了してから、「{2}」を「{1}」に上書きコピーしてください。"},
    {MessageId::FinishedAlreadyPatched,
     "\"{1}\" held the patch already before this run, so no byte of it changed, and \"{2}\" was left as it was. "
     "To put that file back: {3}",
     "「{1}」にはこの実行の前からパッチが当たっていたため、内容は変わっていません。「{2}」もそのままです。"
     "そのファイルに戻すには: {3}"},
    {MessageId::FinishedAlreadyPatchedNoBackup,
     "\"{1}\" held the patch already before this run, so no byte of it changed; there is no backup \"{2}\".",
     "「{1}」にはこの実行の前からパッチが当たっていたため、内容は変わっていません。バックアップ「{2}」は"
     "ありません。"},
    {MessageId::CheckPrefix, "Wine prefix: {1}", "Wine プレフィックス: {1}"},
    {MessageId::CheckNoPrefix, "Wine prefix: none found that holds the game; a run would read {1}",
     "Wine プレフィックス: ゲームのあるものは見つかりません。実行すると {1} を読みます"},
    {MessageId::CheckPrefixes, "Wine prefix: several hold the game, and a run would ask which: {1}",
     "Wine プレフィックス: ゲームのあるものが複数あり、実行するとどれを使うか尋ねます: {1}"},
    {MessageId::CheckSave, "Save: {1}", "セーブ: {1}"},
    {MessageId::CheckSaveAsked, "Save: not at \"{1}\", where the registry points; a run would ask for the file",
     "セーブ: レジストリが示す「{1}」にはありません。実行するとファイルを尋ねます"},
    {MessageId::CheckSavePatched, "Patch: the save holds it already", "パッチ: セーブには当たっています"},
    {MessageId::CheckSaveNotPatched, "Patch: not yet in the save", "パッチ: セーブにはまだ当たっていません"},
    {MessageId::CheckBackupOriginal,
     "Backup: \"{1}\" holds the original (same length, same bytes outside 608-991)",
     "バックアップ: 「{1}」に元のデータがあります (同じ長さで、608-991 の外は同じ内容)"},
    {MessageId::CheckBackupNone, "Backup: none (\"{1}\" does not exist)", "バックアップ: ありません (「{1}」がありません)"},
    {MessageId::CheckBackupOtherLength, "Backup: \"{1}\" is no backup of this save: it holds {2} bytes, the save {3}",
     "バックアップ: 「{1}」はこのセーブのバックアップではありません: {2} バイト、セーブは {3} バイトです"},
    {MessageId::CheckBackupOtherBytes,
     "Backup: \"{1}\" is no backup of this save: they differ at offset {2}, outside 608-991",
     "バックアップ: 「{1}」はこのセーブのバックアップではありません: 608-991 の外のオフセット {2} で異なります"},
    {MessageId::CheckProgramsNone,
     "Windows programs in the prefix: none running", "プレフィックスで動いている Windows プログラム: ありません"},
    {MessageId::CheckProgramsNoPrefix,
     "Windows programs in the prefix: no prefix the search finds reaches the save, so none was checked",
     "プレフィックスで動いている Windows プログラム: セーブに届くプレフィックスが見つからないため、確認していません"},
    {MessageId::CheckProgramsRunning, "Windows programs in the prefix: {1}; a run would change nothing while they run",
     "プレフィックスで動いている Windows プログラム: {1}。動いている間は、実行しても何も変更しません"},
    {MessageId::CheckProgramsUnseen,
     "Windows programs in the prefix: Wine is running for \"{1}\", and its programs cannot be seen from here; a "
     "run would change nothing while it runs",
     "プレフィックスで動いている Windows プログラム: 「{1}」で Wine が実行中ですが、そのプログラムはここから"
     "確認できません。実行中は、実行しても何も変更しません"},
    {MessageId::CheckBackupIsTheSave,
     "Backup: \"{1}\" is the save itself (a link to the same file), not a copy to go back to",
     "バックアップ: 「{1}」はセーブそのもの (同じファイルへのリンク) で、戻すためのコピーではありません"},
    {MessageId::CheckBackupSameAsPatched,
     "Backup: \"{1}\" holds the same bytes as the patched save; it is not an original to go back to",
     "バックアップ: 「{1}」はパッチを当てたセーブと同じ内容で、戻すための元のデータではありません"},
    {MessageId::CheckBackupHoldsPatch,
     "Backup: \"{1}\" holds the patch (bytes 608-991 all 0xFF); it is not an original to go back to",
     "バックアップ: 「{1}」にはパッチが当たっていて (608-991 がすべて 0xFF)、戻すための元のデータではありません"},
    {MessageId::CheckBackupUnreadable, "Backup: cannot read \"{1}\": {2}",
     "バックアップ: 「{1}」を読み込めません: {2}"},
    {MessageId::CheckBackupNotCompared,
     "Backup: \"{1}\" exists, but cannot be compared with a save that cannot be read",
     "バックアップ: 「{1}」はありますが、セーブを読み込めないため比べられません"},
    {MessageId::CheckSaveUnreadable, "Patch: cannot read the save: {1}", "パッチ: セーブを読み込めません: {1}"},
    {MessageId::CheckSaveBusy,
     "Patch: not read: a run of KolvetX or another program (such as the game) holds a lock on \"{1}\" and is "
     "writing it now; look again after it has finished",
     "パッチ: 読み込んでいません: KolvetX の実行か別のプログラム (ゲームなど) が「{1}」をロックして、いま書き込んで"
     "います。終わってから、もう一度確認してください"},
    {MessageId::CheckSaveRunStops, "Save: at \"{1}\", where the registry points, a run would stop with: {2}",
     "セーブ: レジストリが示す「{1}」で、実行は次のメッセージで止まります: {2}"},
    {MessageId::CheckAccessTimeMoved,
     "Access time: reading \"{1}\" moved its access time (only the file's owner may read it without)",
     "アクセス時刻: 「{1}」を読んだため、そのアクセス時刻が変わりました (変えずに読めるのはファイルの所有者だけです)"},
    {MessageId::CheckFolderAccessTimeMoved,
     "Access time: reading \"{1}\" moved its access time (only the folder's owner may read it without)",
     "アクセス時刻: 「{1}」を読んだため、そのアクセス時刻が変わりました (変えずに読めるのはフォルダーの所有者だけです)"},
    {MessageId::CheckRunStops, "Run: a run would stop with: {1}", "実行: 実行は次のメッセージで止まります: {1}"},
    {MessageId::CheckRunStopsWithCode, "Run: a run would stop with the box \"{1}\", then: {2}",
     "実行: 実行はボックス「{1}」のあと、次のメッセージで止まります: {2}"},
    {MessageId::RefusedReadOnlyFile,
     "The save is a read-only file (no write permission); make it writable, then run again.",
     "セーブは読み取り専用のファイルです (書き込みの許可がありません)。書き込めるようにしてから、もう一度実行してください。"},
    {MessageId::RefusedReadOnlyDrive, "The save is on a drive mounted read-only, where no file can change.",
     "セーブは読み取り専用でマウントされたドライブにあり、ファイルを変更できません。"},
    {MessageId::RefusedInUse,
     "Another program, such as the game, has the save open: close the game and run again.",
     "ゲームなど他のプログラムがセーブを開いています。ゲームを終了してから、もう一度実行してください。"},
    {MessageId::RefusedFolderDenied,
     "This account may not write in the save's folder, where the new save is written first.",
     "このアカウントにはセーブのフォルダーへの書き込みが許可されていません (新しいセーブはまずそこに書き込みます)。"},
    {MessageId::RegistryFileHintChoose,
     "The game was looked for in the registry file \"{1}\". If the game is installed in another Wine prefix, "
     "choose that prefix's folder in the next dialog.",
     "ゲームをレジストリファイル「{1}」で探しました。ゲームを別の Wine プレフィックスにインストールした場合は、"
     "次のダイアログでそのフォルダーを選んでください。"},
    {MessageId::ChosenFolderNoPrefix,
     "The folder \"{1}\" holds no Wine prefix: there is no registry file system.reg in it. Choose the folder of "
     "the Wine prefix the game is installed in (the one that holds system.reg and drive_c) in the next dialog.",
     "フォルダー「{1}」には Wine プレフィックスがありません (レジストリファイル system.reg がありません)。次の"
     "ダイアログで、ゲームをインストールした Wine プレフィックスのフォルダー (system.reg と drive_c がある"
     "フォルダー) を選んでください。"},
    {MessageId::PrefixSearchHintChoose,
     "The game was looked for in the Wine prefixes in these places, and none of them holds it:\n{1}{2}"
     "If the game is installed in another Wine prefix, choose that prefix's folder in the next dialog.",
     "次の場所の Wine プレフィックスでゲームを探しましたが、見つかりませんでした:\n{1}{2}"
     "ゲームを別の Wine プレフィックスにインストールした場合は、次のダイアログでそのフォルダーを選んでください。"},
    {MessageId::PrefixFolderChoiceTitle, "KolvetX: the Wine prefix the game is installed in",
     "KolvetX: ゲームをインストールした Wine プレフィックス"},
    {MessageId::SaveNotAtRegistryPath,
     "The save is not at \"{1}\", where the registry points; choose the file sav0100.bin.",
     "セーブはレジストリが示す「{1}」にありません。ファイル sav0100.bin を選んでください。"},
    {MessageId::InterruptedSavePutBack,
     "An earlier run of this program was cut short while it replaced the save; the save it had moved aside, "
     "\"{2}\", was put back as \"{1}\" before this run.",
     "このプログラムの以前の実行がセーブの置き換え中に中断されていたため、退避されていたセーブ「{2}」を"
     "この実行の前に「{1}」に戻しました。"},
    {MessageId::InterruptedSaveDoubtful,
     "The save is not at \"{1}\", where the registry points. Earlier runs of this program that were cut short "
     "left these files beside it, and which one is the save cannot be told, so none was put back:\n{2}"
     "Choose the file sav0100.bin.",
     "セーブはレジストリが示す「{1}」にありません。中断されたこのプログラムの以前の実行が次のファイルを残しましたが、"
     "どれがセーブか判断できないため、どれも戻していません:\n{2}ファイル sav0100.bin を選んでください。"},
    {MessageId::RestoreRunFilesNotRemovable,
     "Cannot put the original back in \"{1}\": copies that earlier runs of this program left beside it cannot be "
     "removed (the folder does not let files go, or another program has them open), and this run would leave its "
     "own there too.",
     "「{1}」を元のデータに戻せません。このプログラムの以前の実行がセーブの横に残したコピーを削除できず "
     "(フォルダーがファイルの削除を許さないか、他のプログラムがそれを開いています)、この実行も自分のファイルを"
     "そこに残すことになるためです。"},
    {MessageId::RefusedSaveGone, "The save is not there any more.", "セーブがもうありません。"},
    {MessageId::FolderDialogFailed,
     "The folder choice dialog could not be shown ({1}), so no Wine prefix was chosen; nothing was changed.",
     "フォルダー選択ダイアログを表示できませんでした ({1})。Wine プレフィックスは選ばれず、何も変更していません。"},
    {MessageId::RefusedImmutableFile,
     "The save is marked immutable (chattr +i), so no program may replace it: remove the attribute with "
     "\"chattr -i\" on the save (as root), then run again.",
     "セーブに変更不可の属性 (chattr +i) が付いているため、置き換えられません。root でセーブに「chattr -i」を実行して"
     "属性を外してから、もう一度実行してください。"},
    {MessageId::RefusedAppendOnlyFile,
     "The save is marked append-only (chattr +a), so it may only grow, not be replaced: remove the attribute "
     "with \"chattr -a\" on the save (as root), then run again.",
     "セーブに追記のみの属性 (chattr +a) が付いているため、置き換えられません。root でセーブに「chattr -a」を実行して"
     "属性を外してから、もう一度実行してください。"},
    {MessageId::RefusedImmutableFolder,
     "The save's folder is marked immutable (chattr +i), so no file in it may be added, removed or replaced: "
     "remove the attribute with \"chattr -i\" on the folder (as root), then run again.",
     "セーブのフォルダーに変更不可の属性 (chattr +i) が付いているため、その中のファイルを置き換えられません。"
     "root でフォルダーに「chattr -i」を実行して属性を外してから、もう一度実行してください。"},
    {MessageId::RefusedAppendOnlyFolder,
     "The save's folder is marked append-only (chattr +a), so files may be added to it but none removed or "
     "replaced: remove the attribute with \"chattr -a\" on the folder (as root), then run again.",
     "セーブのフォルダーに追記のみの属性 (chattr +a) が付いているため、その中のファイルを置き換えられません。"
     "root でフォルダーに「chattr -a」を実行して属性を外してから、もう一度実行してください。"},
    {MessageId::FinishedAlreadyPatchedBackupToo,
     "\"{1}\" held the patch already before this run, so no byte of it changed; its backup \"{2}\" holds the "
     "patch too, so it is no original to go back to, and it was left as it was.",
     "「{1}」にはこの実行の前からパッチが当たっていたため、内容は変わっていません。バックアップ「{2}」にも"
     "パッチが当たっているため、戻すための元のデータではありません。バックアップはそのままです。"},
    {MessageId::FinishedAlreadyPatchedBackupNotUsable,
     "\"{1}\" held the patch already before this run, so no byte of it changed; \"{2}\" is no backup of it that "
     "can be put back (kolvetx --check tells why), and it was left as it was.",
     "「{1}」にはこの実行の前からパッチが当たっていたため、内容は変わっていません。「{2}」は戻せるバックアップでは"
     "ありません (理由は kolvetx --check で分かります)。そのままにしてあります。"},
    {MessageId::FinishedAlreadyPatchedBackupIsTheSave,
     "\"{1}\" held the patch already before this run, so no byte of it changed; \"{2}\" is no copy to go back "
     "to: before this run it was the save itself (a link to the same file), and it was left as it was.",
     "「{1}」にはこの実行の前からパッチが当たっていたため、内容は変わっていません。「{2}」は戻すためのコピーでは"
     "ありません: この実行の前はセーブそのもの (同じファイルへのリンク) でした。そのままにしてあります。"},
};
// clang-format on

const Entry& EntryFor(MessageId id) {
    // A plain scan from the top, so the first row with the id wins, and a second row for the same
    // id would never be reached. The reference returned points into the constant catalog and stays
    // valid for the whole run.
    for (const Entry& entry : kCatalog) {
        if (entry.id == id) return entry;
    }
    // The fallback gives callers a real entry to read without a null check, here the FileOpen row.
    // Whatever row stands first in the catalog takes this part, so moving another row to the top
    // changes what an id without an entry would show.
    return kCatalog[0];  // every id has an entry; a test holds the catalog to that
}

// The bidirectional control (or line separator) whose UTF-8 starts at
// text[i], or 0: U+061C, U+200E/F, U+2028 to U+202E, U+2066 to U+2069.
unsigned DirectionMarkAt(std::string_view text, std::size_t i) {
    // Reads past the end give 0, which is neither a lead nor a continuation byte here, so a
    // sequence cut off by the end of the text fails the tests below instead of reading outside the
    // view. The cast to unsigned char keeps bytes of 0x80 and above from turning negative where
    // char is signed.
    const auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    // U+061C is the one mark of the set that takes two bytes in UTF-8, D8 9C, so it is matched
    // directly. All the others lie between U+2000 and U+2FFF and take three bytes that start with
    // E2.
    if (at(i) == 0xd8 && at(i + 1) == 0x9c) return 0x061c;
    if (at(i) != 0xe2) return 0;
    // The lead E2 stands for the high bits 0x2000, and the two following bytes give six bits each.
    // For E2 80 AE that is 0x2000 | (0x00 << 6) | 0x2E = 0x202E; for E2 81 A6 it is 0x2000 | (0x01
    // << 6) | 0x26 = 0x2066.
    const unsigned point = 0x2000 | ((at(i + 1) & 0x3fu) << 6) | (at(i + 2) & 0x3fu);
    // The masks above drop the top two bits, so bytes that are no continuation bytes could yield a
    // mark's number as well: E2 40 4E would come out as 0x200E. Such a sequence, or one cut short,
    // is turned down here before the number is used.
    if ((at(i + 1) & 0xc0) != 0x80 || (at(i + 2) & 0xc0) != 0x80) return 0;
    // The bounds are inclusive and leave the neighbours alone: U+2027 and U+202F, a hyphenation
    // point and a narrow space, are no marks and stay readable in the text.
    const bool mark = point == 0x200e || point == 0x200f || (point >= 0x2028 && point <= 0x202e) ||
                      (point >= 0x2066 && point <= 0x2069);
    // The code point itself doubles as the answer yes, which works because 0 is not in the set.
    // AppendArgument both tests it and prints its digits.
    return mark ? point : 0;
}

// How many bytes the UTF-8 sequence at text[i] takes, or 0 where none starts
// there (a stray, overlong or cut sequence, a surrogate, beyond U+10FFFF).
std::size_t Utf8LengthAt(std::string_view text, std::size_t i) {
    // As in DirectionMarkAt, a position past the end reads as 0. That lets the checks below look
    // ahead without comparing against the size each time, and makes a cut sequence fail as one
    // with a wrong continuation byte.
    const auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned lead = at(i);
    // The lead byte alone fixes the length. 80 to BF are continuation bytes and start nothing; C0
    // and C1 could only spell characters below U+0080 in an overlong form; F5 and above would lie
    // beyond U+10FFFF. All of these give 0. For example, E3 gives 3, which covers the kana and
    // many of the other characters in the Japanese texts.
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xc2 && lead <= 0xdf ? 2
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                              : 0;
    if (length == 0) return 0;
    // Every further byte must have the form 10xxxxxx. For a text that ends in E3 81, the length is
    // 3, k = 1 passes with 81, and k = 2 reads 0 past the end and returns 0. For a single-byte
    // character the loop does not run.
    for (std::size_t k = 1; k < length; ++k) {
        if ((at(i + k) & 0xc0) != 0x80) return 0;
    }
    // Some leads allow only part of the continuation range in the second byte, which the loop
    // above does not see. For an ASCII lead this value is just the next character or 0, and none
    // of the conditions below looks at it then.
    const unsigned second = at(i + 1);
    // E0 followed by less than A0 and F0 followed by less than 90 are overlong forms; ED followed
    // by more than 9F is a surrogate, so ED A0 80 (U+D800) is refused; F4 followed by more than 8F
    // passes the last code point, so F4 90 80 80 (0x110000) is refused.
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) ||
        (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
        return 0;
    // From 1 to 4, and all these bytes lie inside the text, since a position past the end would
    // have failed as a continuation byte. Callers may therefore take a substring of this length or
    // skip it without another check.
    return length;
}

// An argument's control characters as escapes, so that a name holding a line
// break or a terminal sequence cannot forge a line of the message. Only the
// search hint's arguments are lines by design.
void AppendArgument(std::string& text, std::string_view argument, bool lines) {
    // The digits are upper case in all the escapes below. A byte is printed as its high four bits
    // and then its low four bits, so 0x1B gives "1B" with the leading zero kept for small values
    // such as "07".
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Each pass handles one character or one invalid byte. A branch that uses several bytes moves
    // i to the last of them, and the loop's own step goes on to the next character. The order of
    // the branches matters: the C1 and direction tests must come before the copy of longer
    // sequences, which would otherwise let those characters through as ordinary text.
    for (std::size_t i = 0; i < argument.size(); ++i) {
        const char c = argument[i];
        // The unsigned form of the byte is needed for the shifts and range tests. A signed char of
        // 0x80 or above would be negative, and shifting it would index outside the digit table.
        const auto byte = static_cast<unsigned char>(c);
        // A name's bytes that are no UTF-8 are shown as bytes, never as U+FFFD.
        const std::size_t length = Utf8LengthAt(argument, i);
        // Only the one byte is escaped, and reading resumes at the very next one, so a broken
        // sequence does not swallow what follows it. E3 41 becomes "\xE3" and then "A". The
        // escapes also keep the result valid UTF-8, whatever bytes a file name holds.
        if (length == 0) {
            text += "\\x";
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0xf];
            // Skips the branches below, which rely on a valid sequence starting at i; in
            // particular, a length of 0 must not reach the step of length - 1, which would wrap
            // around.
            continue;
        }
        // C1 controls (U+0080 to U+009F, a terminal's CSI among them), as UTF-8 spells them.
        if (byte == 0xc2 && i + 1 < argument.size() &&
            (static_cast<unsigned char>(argument[i + 1]) & 0xe0) == 0x80) {
            const auto point = static_cast<unsigned char>(argument[++i]);
            text += "\\u00";
            text += kDigits[point >> 4];
            text += kDigits[point & 0xf];
        } else if (const unsigned mark = DirectionMarkAt(argument, i)) {
            // Direction marks, embeddings, overrides and isolates (and the line
            // separators) would turn the rest of the line around or break it.
            text += "\\u";
            // Takes four bits at a time from the top, so four digits come out with any leading
            // zero kept. For 0x202E the shifts 12, 8, 4 and 0 give 2, 0, 2 and E, and for 0x061C
            // they give 0, 6, 1 and C. Every mark fits, as the highest is 0x2069.
            for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(mark >> shift) & 0xf];
            // Moves to the mark's last byte: one step for the two bytes of U+061C, two for the
            // three bytes of the others. A step too few would leave a continuation byte, which the
            // next pass would then show as an invalid byte.
            i += mark == 0x061c ? 1 : 2;
        } else if (length > 1) {
            // Any other character of two to four bytes goes through whole, so that Japanese file
            // names stay readable. Copying it in one piece matters, because its continuation bytes
            // taken one by one would each count as invalid in the next passes.
            text += argument.substr(i, length);
            // Leaves i on the last byte of the character, and the loop's step adds the remaining
            // one: for a kana of three bytes i grows by 2 here and by 1 there.
            i += length - 1;
        } else if ((byte >= 0x20 && byte != 0x7f) || (lines && c == '\n')) {
            // Printable ASCII, and a line break where the caller allows lines. A backslash is
            // copied as it is, and the escapes consist of printable ASCII alone, so a finished
            // message without line breaks that becomes the argument of another message, as with
            // CheckRunStops, is not escaped a second time.
            text += c;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            // The three common controls get their familiar short names. A line break arrives here
            // only when lines is false, since the branch above has already taken it otherwise.
            text += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
        } else {
            // The remaining controls below 0x20 and the delete character 0x7F. An escape byte that
            // starts a terminal sequence turns into the four characters "\x1B", after which the
            // rest of the sequence is harmless plain text to the terminal.
            text += "\\x";
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0xf];
        }
    }
}

}  // namespace

// Asks the system on each call and keeps no copy. The answer follows the language of the user's
// Windows interface, not the regional formats or the ANSI code page.
Language UserLanguage() {
    // PRIMARYLANGID drops the sublanguage bits, so the comparison does not depend on a regional
    // variant: 0x0411 is reduced to 0x11, which is LANG_JAPANESE. Every other language gets
    // English.
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::Japanese
                                                                      : Language::English;
}

// Stands outside the catalog: the text is Japanese whatever the user's language is. The code is
// unsigned and printed in decimal, so code 5 gives "# 5" and no value can show a minus sign. The
// description is appended exactly as given, without the escaping that catalog arguments get and
// with no space before it, so it has to be UTF-8 and readable as a sentence of its own.
std::string UnexpectedErrorMessage(std::uint32_t code, const std::string& description) {
    // The number gets one leading space, as for any number of zero and above.
    return "予期しないエラー # " + std::to_string(code) + "が発生しました。" + description;
}

// Fills one catalog pattern. The arguments are expected in the order of their numbers, not in the
// order the sentence uses them, so callers can pass the same list for either language. HexToLong's
// failure on "80000000", for example, passes that text as the single argument, and the English
// result reads: Overflow: the hexadecimal number "80000000" does not fit in 32 bits.
std::string MessageText(MessageId id, Language language, const std::vector<std::string>& arguments) {
    const Entry& entry = EntryFor(id);
    // Anything other than Japanese falls to English, so a further value of Language would need its
    // own text in Entry and its own case here. Line breaks and quotes that belong to the pattern
    // are trusted layout and are copied without escaping; that treatment is reserved for the
    // arguments.
    const std::string pattern = language == Language::Japanese ? entry.japanese : entry.english;
    std::string text;
    // Going byte by byte works on the Japanese patterns too, because in UTF-8 the bytes of a
    // longer character are all 0x80 or above and cannot be taken for a brace or a digit. The
    // result grows in a separate string, which is what keeps an inserted argument from being
    // scanned for placeholders.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // "{n}", n from 1 to 9; an argument's own braces are never read again.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9') {
            // Turns the digit into an index counted from zero: "{1}" gives 0 and "{3}" gives 2.
            // The condition above admits only 1 to 9, so the subtraction cannot go below zero. A
            // pattern can therefore name nine arguments at most; "{10}" would be copied as plain
            // text.
            const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
            // A number beyond the list adds nothing, so the placeholder disappears from the text
            // without an error: with one argument, "{2}" leaves a gap. Surplus arguments are
            // ignored in the same way. Whoever adds a placeholder must therefore also extend the
            // argument lists at the places that use the id.
            if (index < arguments.size())
                AppendArgument(text, arguments[index],
                               id == MessageId::PrefixSearchHint || id == MessageId::PrefixSearchHintChoose);
            // Steps over the digit and the closing brace, and the loop's step passes the opening
            // one's place. This also happens when no argument was there to insert, so the raw
            // placeholder does not show.
            i += 2;
        } else {
            // Everything that is not a complete placeholder is literal, including a single brace
            // or one around something other than a digit from 1 to 9. The check of i + 2 against
            // the size sends a brace near the end here as well.
            text += pattern[i];
        }
    }
    return text;
}

namespace {

// Makes one text of several messages, for a failure that reports both what went wrong and what
// state the files are in. Each part has its own argument list, so its numbers start again at {1}.
// FileRead with "a" and "b." followed by NothingChanged gives: Cannot read "a": b. Nothing was
// changed.
std::string Joined(const std::vector<MessagePart>& parts, Language language) {
    std::string text;
    for (const MessagePart& part : parts) {
        // The space goes in front of a part, and only once there is text before it, so the result
        // has none at its start or end that did not come from a part. It is the same ASCII space
        // in both languages. An empty list gives an empty text.
        if (!text.empty()) text += ' ';
        text += MessageText(part.id, language, part.arguments);
    }
    return text;
}

}  // namespace

// The common case of a single message, wrapped as a list of one part and handed to the constructor
// below, so that both forms are stored and translated alike. The arguments are taken by value and
// moved on, which spares a copy when the caller passes a temporary list.
UnplannedFailure::UnplannedFailure(MessageId id, std::vector<std::string> arguments)
    : UnplannedFailure(std::vector<MessagePart>{{id, std::move(arguments)}}) {}

// The base class is constructed before the members, so Joined still reads the full list, and only
// afterwards is the list moved into parts_. The English text is fixed here and is what a handler
// that knows only std::exception gets from what(); the parts are kept so that Text can build the
// message again in another language.
UnplannedFailure::UnplannedFailure(std::vector<MessagePart> parts)
    : std::runtime_error(Joined(parts, Language::English)), parts_(std::move(parts)) {}

// For a text that is already complete and has no catalog id. parts_ stays empty, and Text takes
// that as the sign that there is nothing to translate. No escaping is applied, so the text is
// shown as the caller wrote it.
UnplannedFailure::UnplannedFailure(const std::string& text) : std::runtime_error(text) {}

// Builds the message anew on each call, so the language need not be known when the failure is
// thrown; it can be chosen where the failure is finally shown.
std::string UnplannedFailure::Text(Language language) const {
    // Without parts, the stored text is returned for either language. With parts and English, the
    // result equals what(), since both come from Joined over the same list; Japanese takes the
    // other pattern of each entry with the same arguments.
    return parts_.empty() ? what() : Joined(parts_, language);
}
