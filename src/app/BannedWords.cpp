#include "app/BannedWords.h"

namespace vexlo {

// Matching is exact and case-sensitive, so Latin words are listed in each spelling a player
// would type. Every entry is 1 to 6 characters (UTF-16 code units) long.
TextList const& builtInBannedWords()
{
    // clang-format off
    static TextList const WORDS = {
        // Single characters. They come first: what they leave of a longer word ("#ね") is masked further by the entries
        // after them.
        "死", "殺", "屍", "糞", "屎", "尿", "屁", "淫", "姦", "膣", "屌", "屄", "肛", "卍", "卐", "神", "屑", "＠", "@",
        // What a masked first character leaves of the words of death and killing.
        "#ね", "#ネ", "#ﾈ", "#ぬ", "#ヌ", "#す", "#ス", "#せ", "#セ", "#し", "#シ", "#ん", "#ン",
        // Death and killing, also spelled with digits and symbols.
        "しね", "シネ", "ｼﾈ", "氏ね", "市ね", "4ね", "４ね", "○ね", "〇ね", "タヒね", "ﾀﾋね", "逝け", "ころす", "コロス", "ｺﾛｽ", "ころせ", "コロセ",
        "56す", "ぶっころ", "ブッコロ", "じさつ", "ジサツ", "自害", "首吊り", "くびつり", "処刑", "拷問", "きえろ", "キエロ", "消えろ", "うせろ", "ウセロ",
        "失せろ", "kill", "Kill", "KILL", "dead", "Dead", "DEAD", "death", "Death", "DEATH", "k1ll", "K1LL", "murder",
        "MURDER", "kys", "KYS", "DIE",
        // Sexual terms and their disguised forms.
        "ちんこ", "チンコ", "ﾁﾝｺ", "ちんぽ", "チンポ", "まんこ", "マンコ", "ﾏﾝｺ", "おまんこ", "オマンコ", "ま○こ", "マ○コ", "ま〇こ", "マ〇コ", "ち○こ",
        "チ○コ", "ち〇こ", "チ〇コ", "せっくす", "セックス", "ｾｯｸｽ", "えっち", "エッチ", "ｴｯﾁ", "えろ", "エロ", "ｴﾛ", "おっぱい", "オッパイ", "パイズリ",
        "ちくび", "チクビ", "乳首", "ふぇら", "フェラ", "ﾌｪﾗ", "くんに", "クンニ", "おなにー", "オナニー", "オナニ", "ぼっき", "ボッキ", "勃起", "しゃせい",
        "射精", "精子", "精液", "ザーメン", "中出し", "童貞", "ちかん", "痴漢", "チカン", "痴女", "へんたい", "変態", "ヘンタイ", "れいぷ", "レイプ", "ﾚｲﾌﾟ",
        "強姦", "巨乳", "爆乳", "パンツ", "ちんかす", "チンカス", "あなる", "アナル", "肉便器", "ろりこん", "ロリコン", "ﾛﾘｺﾝ", "ロリ", "ショタ", "ぺにす",
        "ペニス", "クリトリス", "バイブ", "電マ", "性器", "陰毛", "陰茎", "きんたま", "キンタマ", "金玉", "びっち", "ビッチ", "やりまん", "ヤリマン", "やりちん",
        "ヤリチン", "夜這い", "手コキ", "fuck", "Fuck", "FUCK", "dick", "Dick", "DICK", "sex", "Sex", "SEX", "rape", "Rape",
        "RAPE", "cunt", "CUNT", "cock", "COCK", "pussy", "PUSSY", "penis", "PENIS", "porn", "PORN", "sexy", "SEXY",
        "slut", "SLUT", "whore", "WHORE", "fuk", "FUK", "fck", "FCK", "vagina", "VAGINA", "anal", "ANAL", "boob",
        "BOOB", "tits", "TITS", "horny", "HORNY", "nude", "NUDE", "dildo", "DILDO", "orgasm", "ORGASM", "hentai",
        "HENTAI", "69", "CUM",
        // Insults.
        "ばか", "バカ", "ﾊﾞｶ", "馬鹿", "あほ", "アホ", "ｱﾎ", "阿呆", "ぼけ", "ボケ", "かす", "カス", "くず", "クズ", "ごみ", "ゴミ", "でぶ",
        "デブ", "ぶす", "ブス", "ﾌﾞｽ", "ぶさいく", "ブサイク", "不細工", "はげ", "ハゲ", "きもい", "キモイ", "きしょい", "うざい", "ウザイ", "ざこ", "ザコ",
        "ｻﾞｺ", "雑魚", "くそ", "クソ", "ｸｿ", "へたくそ", "ヘタクソ", "へたれ", "ヘタレ", "まぬけ", "マヌケ", "間抜け", "低能", "無能", "池沼", "知恵遅れ",
        "がいじ", "ガイジ", "害児", "きちがい", "キチガイ", "ｷﾁｶﾞｲ", "基地外", "気違い", "めくら", "つんぼ", "かたわ", "こじき", "乞食", "陰キャ", "インキャ",
        "ちくしょう", "畜生", "鬼畜", "だまれ", "ダマレ", "黙れ", "ざまぁ", "ザマァ", "idiot", "Idiot", "IDIOT", "stupid", "Stupid",
        "STUPID", "moron", "Moron", "MORON", "loser", "Loser", "LOSER", "noob", "Noob", "NOOB", "retard", "Retard",
        "RETARD", "bitch", "Bitch", "BITCH", "shit", "Shit", "SHIT", "dumb", "DUMB", "wanker", "WANKER", "prick",
        "PRICK", "jerk", "JERK", "crap", "CRAP", "stfu", "STFU", "gtfo", "GTFO",
        // Slurs and discriminatory words.
        "ちょん", "チョン", "ﾁｮﾝ", "支那", "シナ人", "ちゃんころ", "チャンコロ", "土人", "部落民", "穢多", "非人", "在日", "ざいにち", "ザイニチ", "外人",
        "がいじん", "ガイジン", "クロンボ", "ほも", "ホモ", "ﾎﾓ", "おかま", "オカマ", "れず", "レズ", "にがー", "ニガー", "ジャップ", "nigger", "Nigger",
        "NIGGER", "nigga", "Nigga", "NIGGA", "faggot", "Faggot", "FAGGOT", "fag", "FAG", "dyke", "DYKE", "tranny",
        "TRANNY", "chink", "CHINK",
        // Bodily functions.
        "うんこ", "ウンコ", "ｳﾝｺ", "うんち", "ウンチ", "おしっこ", "オシッコ", "しょんべん", "ションベン", "小便", "下痢", "げろ", "ゲロ", "ｹﾞﾛ", "おなら",
        "オナラ", "鼻くそ", "肛門", "poop", "POOP", "turd", "TURD", "fart", "FART", "piss", "PISS", "puke", "PUKE",
        // Extremist and political labels.
        "ナチス", "なちす", "ヒトラー", "ひとらー", "てろ", "テロ", "テロリスト", "右翼", "左翼", "ネトウヨ", "ねとうよ", "パヨク", "反日", "売国奴", "国賊", "天皇",
        "共産党", "自民党", "創価学会", "統一教会", "麻原", "nazi", "Nazi", "NAZI", "hitler", "Hitler", "HITLER", "isis", "ISIS",
        "kkk", "KKK", "jihad", "JIHAD", "heil", "HEIL",
        // Solicitation and contact details.
        "らいん", "ライン", "ﾗｲﾝ", "ID交換", "id交換", "出会い", "であい", "出会い系", "募集", "彼女募集", "彼氏募集", "稼げる", "副業", "儲かる", "めあど",
        "メアド", "電話番号", "援交", "えんこう", "援助交際", "パパ活", "売春", "風俗", "ソープ", "090", "080", "070", "カカオ", "http",
        "HTTP", "www", "WWW", ".com", ".COM", "kakao", "KAKAO", "skype", "SKYPE", "paypal", "PAYPAL", "LINE", "Line",
        // Accusing others of cheating or of bad connections.
        "ちーと", "チート", "ﾁｰﾄ", "チーター", "不正", "ずる", "ズル", "ずるい", "改造", "通報", "晒し", "荒らし", "回線", "回線落ち", "回線切り", "切断",
        "切断厨", "ラグ", "cheat", "CHEAT", "hack", "HACK", "hacker", "HACKER", "laggy", "LAGGY", "BOT", "Bot", "LAG",
        // Boasting of first place.
        "1位", "１位", "一位", "最強", "さいきょう", "世界一", "日本一", "無敵", "王者", "覇者", "no1", "NO1", "no.1", "NO.1", "top1", "TOP1",
        "1st", "1ST",
        // Listed twice: the commonest insults are masked in their first two occurrences.
        "ばか", "fuck",
    };
    // clang-format on
    return WORDS;
}

} // namespace vexlo
